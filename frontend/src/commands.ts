import { invoke } from "./ipc";

export const getDefaultVaultRoot = () => invoke<string | null>("get_default_vault_root", {});
