#pragma once

// JSON readers and writers of the data-file records, for the decoders and encoders that
// nest them.

#include "VeskKit/AppState.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunState.hpp"
#include "VeskKit/Step.hpp"
#include "VeskKit/Waiting.hpp"
#include "VeskKit/internal/JsonRead.hpp"
#include "VeskKit/internal/JsonWrite.hpp"

namespace vesk {

bool read(const json::Value& value, Waiting& out);
bool read(const json::Value& value, AppState& out);
bool read(const json::Value& value, RunState& out);
bool read(const json::Value& value, ListenerState& out);
bool read(const json::Value& value, RunRecord& out);
bool read(const json::Value& value, Step& out);

void write(json::Writer& w, const Waiting& value);
void write(json::Writer& w, const AppState& value);
void write(json::Writer& w, const RunState& value);
void write(json::Writer& w, const ListenerState& value);
void write(json::Writer& w, const RunRecord& value);
void write(json::Writer& w, const Step& value);

// agentTool of a run or record: "codex" → codex, "cursor" → cursor, anything else → claude.
AgentTool agentToolOf(const std::optional<std::string>& tool);

}  // namespace vesk
