#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serialization/schema_metadata.hpp"

// The JSON object that carries a SchemaMetadata in front of an envelope:
// {"schema_name":...,"version":...,"min_compatible":...,"max_compatible":...,
// "description":...}, every value a string, no blanks. created_at and
// custom_fields are not written.
namespace trelk::serialization {

// The object as text. Values are escaped as JSON strings with \b \t \n \f \r
// by name, other bytes below 0x20 as \u00XX in upper-case hex, and every other
// byte (0x7F and UTF-8 included) unchanged.
std::string packMetadataJson(const SchemaMetadata& metadata);

// Starts from a default SchemaMetadata (name "default", versions 1.0.0, created
// now) and takes each of the five values that extractJsonString finds; versions
// go through SchemaVersion::fromString. Never fails: a missing or malformed
// value keeps its default.
SchemaMetadata unpackMetadataJson(std::string_view text);

// The decoded string value of the first `"key":"` in text (exactly those
// bytes: no blanks around the colon; braces, commas and order unchecked).
// Escapes \" \/ \\ \b \f \n \r \t and \uXXXX (appended as UTF-8; surrogates
// refused) are decoded; a bare control byte, an unknown escape or a missing
// closing quote gives nothing.
std::optional<std::string> extractJsonString(std::string_view text, std::string_view key);

}  // namespace trelk::serialization
