// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/providers/ollama_wire.hpp"
#include "records/providers/openai_wire.hpp"
#include "records/providers/provider_requests.hpp"
#include "records/providers/provider_views.hpp"

// Each record declared with TW_JSON_EXTERN_RECORD needs its matching line here. The other files
// rely on this one for the definitions, so a missing line appears as an unresolved symbol at link
// time.
TW_JSON_INSTANTIATE_RECORD(tw::records::ollama::TagDetails);
TW_JSON_INSTANTIATE_RECORD(tw::records::ollama::TagModel);
TW_JSON_INSTANTIATE_RECORD(tw::records::ollama::TagsResponse);
TW_JSON_INSTANTIATE_RECORD(tw::records::ollama::ChatMessage);
TW_JSON_INSTANTIATE_RECORD(tw::records::ollama::ChatResponse);
// The ollama and openai namespaces each have their own ChatMessage and ChatResponse, so both pairs
// need lines of their own.
TW_JSON_INSTANTIATE_RECORD(tw::records::openai::ApiModel);
TW_JSON_INSTANTIATE_RECORD(tw::records::openai::ModelsResponse);
TW_JSON_INSTANTIATE_RECORD(tw::records::openai::ChatMessage);
TW_JSON_INSTANTIATE_RECORD(tw::records::openai::ChatChoice);
TW_JSON_INSTANTIATE_RECORD(tw::records::openai::ChatResponse);
TW_JSON_INSTANTIATE_RECORD(tw::records::UpdateProviderSettingsRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::ProviderStatus);
TW_JSON_INSTANTIATE_RECORD(tw::records::ProviderModelView);
