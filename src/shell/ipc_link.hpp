#pragma once
// The command handler and task runtime the window hands page requests to.
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"
