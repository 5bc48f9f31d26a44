#pragma once
// The compiled-in character codes of the text sort orders, in the run form that
// text_key_tables.cpp describes; only text_key.cpp reads them.
#include <span>

namespace vz::engine::text_key_tables {

std::span<const char* const> general97Runs();
std::span<const char* const> generalLegacyRuns();
std::span<const char* const> generalRuns();

}  // namespace vz::engine::text_key_tables
