/*
 * Declares overloads of read and write, one pair for each report type and nested record, so that
 * the type of the argument picks the code. A read takes a parsed JSON value and the object to fill
 * by reference, and gives its result as a bool; a write takes the writer first and the value as
 * const, and returns nothing. A type that is to go in both directions needs both overloads, so
 * additions here come in pairs.
 */
#pragma once

// JSON readers and writers of the control tool's reports and their nested records.

#include "VeskKit/DoctorInfo.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/StatusInfo.hpp"
#include "VeskKit/internal/JsonRead.hpp"
#include "VeskKit/internal/JsonWrite.hpp"

namespace vesk {

bool read(const json::Value& value, SetupInfo::Check& out);
bool read(const json::Value& value, SetupInfo::ToolModel& out);
bool read(const json::Value& value, SetupInfo::Folder& out);
// SetupInfo::App and StatusInfo::App are separate types, each with its own pair, so the outer name
// decides which overload a call reaches.
bool read(const json::Value& value, SetupInfo::App& out);
bool read(const json::Value& value, SetupInfo::Clone& out);
bool read(const json::Value& value, SetupInfo::Mode& out);
bool read(const json::Value& value, SetupInfo::Listed& out);
bool read(const json::Value& value, SetupInfo::Models& out);
bool read(const json::Value& value, SetupInfo& out);
bool read(const json::Value& value, StatusInfo::Listener& out);
bool read(const json::Value& value, StatusInfo::App::Agent& out);
bool read(const json::Value& value, StatusInfo::App& out);
bool read(const json::Value& value, StatusInfo::Settings& out);
bool read(const json::Value& value, StatusInfo& out);
bool read(const json::Value& value, DoctorInfo& out);

void write(json::Writer& w, const SetupInfo::Check& value);
void write(json::Writer& w, const SetupInfo::ToolModel& value);
void write(json::Writer& w, const SetupInfo::Folder& value);
void write(json::Writer& w, const SetupInfo::App& value);
void write(json::Writer& w, const SetupInfo::Clone& value);
void write(json::Writer& w, const SetupInfo::Mode& value);
void write(json::Writer& w, const SetupInfo::Listed& value);
void write(json::Writer& w, const SetupInfo::Models& value);
void write(json::Writer& w, const SetupInfo& value);
void write(json::Writer& w, const StatusInfo::Listener& value);
void write(json::Writer& w, const StatusInfo::App::Agent& value);
void write(json::Writer& w, const StatusInfo::App& value);
void write(json::Writer& w, const StatusInfo::Settings& value);
void write(json::Writer& w, const StatusInfo& value);
void write(json::Writer& w, const DoctorInfo& value);

}  // namespace vesk
