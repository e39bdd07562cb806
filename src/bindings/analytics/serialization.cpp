/*
 * Exposes the serialization layer to Python: schema versions and metadata, formats and contexts,
 * error codes, version negotiation, the FlatBuffers and Arrow serializers, the shared manager,
 * free helpers and the PH5/PH6 artifact classes. Byte arguments arrive as Python bytes and are
 * read in place through a string_view, or copied into a Bytes vector where the native reader takes
 * one; byte results come back as new bytes objects. Results carrying a code go through
 * valueOrRaise, and migration results with a success flag go through migratedOrRaise. Both turn a
 * failure into RuntimeError with a prefix naming the operation.
 */
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/analytics/submodules.hpp"
#include "bindings/common/enum_binding.hpp"
#include "bindings/common/record_binding.hpp"
#include "bindings/common/singleton_binding.hpp"
#include "serialization/arrow_serializer.hpp"
#include "serialization/flatbuffers_serializer.hpp"
#include "serialization/ph5ph6_artifact_metadata.hpp"
#include "serialization/ph5ph6_schema_migrator.hpp"
#include "serialization/ph5ph6_schema_registry.hpp"
#include "serialization/ph5ph6_schema_serializer.hpp"
#include "serialization/schema_metadata.hpp"
#include "serialization/schema_version.hpp"
#include "serialization/serialization_context.hpp"
#include "serialization/serialization_errors.hpp"
#include "serialization/serialization_format.hpp"
#include "serialization/serialization_manager.hpp"
#include "serialization/version_negotiator.hpp"

namespace py = pybind11;

// The abstract serializer base has no Python class, so no Python object
// converts to an owning pointer to it and register_serializer refuses every
// argument with the binding layer's incompatible-arguments TypeError. This
// caster only names the parameter in the signature line, which would otherwise
// spell the native type. Only this file converts the type.
namespace pybind11::detail {

// The specialization matches std::unique_ptr<Serializer> exactly. Owning pointers to the concrete
// serializer classes keep pybind11's usual holder conversion.
template <>
class type_caster<std::unique_ptr<trelk::serialization::Serializer>> {
public:
    // Declares the value slot and the name "Serializer" that pybind11 prints for the parameter in
    // register_serializer's signature.
    PYBIND11_TYPE_CASTER(std::unique_ptr<trelk::serialization::Serializer>, const_name("Serializer"));
    // Every handle is refused, None included, so the slot is never filled and the body of
    // register_serializer cannot run from Python.
    bool load(handle, bool) { return false; }
};

}  // namespace pybind11::detail

namespace trelk::bindings {

namespace {

using namespace trelk::serialization;
using errors::SerializationErrorCode;

// Byte arguments are Python bytes only. Their buffer is immutable and the
// interpreter lock is held for the whole call, so the native code reads it in
// place; readers that take a byte vector get a copy.
std::string_view view(const py::bytes& data) { return data; }

// Copies the whole buffer into a new Bytes vector for native readers that take one; a 5-byte
// object gives a 5-element vector.
Bytes toVector(const py::bytes& data) {
    const std::string_view bytes = view(data);
    return Bytes(bytes.begin(), bytes.end());
}

// Builds a new Python bytes object holding a copy of the vector, so the result no longer depends
// on the vector once this returns.
py::bytes toBytes(const Bytes& bytes) { return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

// The payload of a successful result; otherwise RuntimeError with the prefix
// and the result's message, or its decimal code when the message is empty.
template <typename T>
T valueOrRaise(core::Result<T>&& result, const char* prefix) {
    // A nonzero code marks failure. With the prefix "Save to file failed: ", an empty message and
    // code 3, the exception text is "Save to file failed: 3".
    if (result.code != 0) throw std::runtime_error(prefix + result.errorText());
    // This is reached only on code 0. The payload is taken out of the result, which the caller
    // handed over as an rvalue.
    return result.takeValue();
}

// Runs the same check, then turns the Bytes payload into a Python bytes object. Every adapter
// whose native call yields a BytesResult goes through here.
py::bytes bytesOrRaise(BytesResult&& result, const char* prefix) {
    return toBytes(valueOrRaise(std::move(result), prefix));
}

// Registers the value types that later definitions take as arguments and defaults, which is why it
// runs first.
void registerVersions(py::module_& m) {
    // __eq__ is defined without __hash__, so pybind11 sets __hash__ to None and versions cannot be
    // set members or dict keys. > and != have no methods of their own: Python answers a > b
    // through b.__lt__(a), and a != b by inverting __eq__.
    py::class_<SchemaVersion>(m, "SchemaVersion")
        .def(py::init([](std::uint32_t major, std::uint32_t minor, std::uint32_t patch) {
                 // Brace-initializes the three fields in order. With the defaults, SchemaVersion()
                 // from Python is 1.0.0 and SchemaVersion(2) is 2.0.0.
                 return SchemaVersion{major, minor, patch};
             }),
             py::arg("major") = 1, py::arg("minor") = 0, py::arg("patch") = 0,
             "Create a schema version (major.minor.patch)")
        .def_readwrite("major", &SchemaVersion::major)
        .def_readwrite("minor", &SchemaVersion::minor)
        .def_readwrite("patch", &SchemaVersion::patch)
        .def("to_string", &SchemaVersion::toString, "Format as 'major.minor.patch' string")
        .def("is_compatible_with", &SchemaVersion::isCompatibleWith, py::arg("other"),
             "Check if this version is compatible with another")
        // Plain methods, not operators: a foreign `other` is a conversion error,
        // never NotImplemented.
        .def("__eq__", [](const SchemaVersion& a, const SchemaVersion& b) { return a == b; }, py::arg("other"))
        .def("__lt__", [](const SchemaVersion& a, const SchemaVersion& b) { return a < b; }, py::arg("other"))
        .def("__le__", [](const SchemaVersion& a, const SchemaVersion& b) { return a <= b; }, py::arg("other"))
        .def("__ge__", [](const SchemaVersion& a, const SchemaVersion& b) { return a >= b; }, py::arg("other"))
        .def_static("from_string", &SchemaVersion::fromString, py::arg("version_str"),
                    "Parse a 'major.minor.patch' string into a SchemaVersion")
        .def("__repr__", [](const SchemaVersion& v) { return "SchemaVersion(" + v.toString() + ")"; });

    // The compatibility window lives in min_compatible_version and max_compatible_version beside
    // version. is_version_compatible takes a single SchemaVersion to check against this metadata.
    bindRecord<SchemaMetadata>(m, "SchemaMetadata")
        .def_readwrite("version", &SchemaMetadata::version)
        .def_readwrite("min_compatible_version", &SchemaMetadata::min_compatible_version)
        .def_readwrite("max_compatible_version", &SchemaMetadata::max_compatible_version)
        .def_readwrite("schema_name", &SchemaMetadata::schema_name)
        .def_readwrite("description", &SchemaMetadata::description)
        .def_readwrite("custom_fields", &SchemaMetadata::custom_fields)
        .def("is_version_compatible", &SchemaMetadata::isVersionCompatible, py::arg("check_version"),
             "Check if a version is compatible with this schema")
        .def("to_string", &SchemaMetadata::toString, "Serialize metadata to string")
        .def("to_map", &SchemaMetadata::toMap, "Convert metadata to a string map");

    // There are five formats, but only FLATBUFFERS and ARROW have serializer classes bound in this
    // file. SerializationContext defaults to FLATBUFFERS.
    bindEnum<SerializationFormat>(m, "SerializationFormat",
                                  {{"FLATBUFFERS", SerializationFormat::FLATBUFFERS},
                                   {"ARROW", SerializationFormat::ARROW},
                                   {"JSON", SerializationFormat::JSON},
                                   {"BINARY", SerializationFormat::BINARY},
                                   {"PROTOBUF", SerializationFormat::PROTOBUF}});

    // This comes after SchemaVersion and SerializationFormat because pybind11 converts default
    // arguments to Python objects when the def runs, and both defaults here are of those types.
    py::class_<SerializationContext>(m, "SerializationContext")
        .def(py::init([](SerializationFormat format, const SchemaVersion& version) {
                 // options starts empty, and Python fills it afterwards through the options
                 // attribute. The version default is a native SchemaVersion() built once at
                 // registration, so it is whatever the native default constructor gives,
                 // independent of the Python constructor's 1.0.0 defaults.
                 return SerializationContext{format, version, {}};
             }),
             py::arg("format") = SerializationFormat::FLATBUFFERS, py::arg("version") = SchemaVersion(),
             "Create a serialization context")
        .def_readwrite("format", &SerializationContext::format)
        .def_readwrite("schema_version", &SerializationContext::schema_version)
        .def_readwrite("options", &SerializationContext::options);

    // The enum has ten codes with SUCCESS first. The adapters in this file report failures as
    // RuntimeError text, not as these members.
    bindEnum<SerializationErrorCode>(
        m, "SerializationErrorCode",
        {{"SUCCESS", SerializationErrorCode::SUCCESS},
         {"INCOMPATIBLE_SCHEMA_VERSION", SerializationErrorCode::INCOMPATIBLE_SCHEMA_VERSION},
         {"UNSUPPORTED_SCHEMA_VERSION", SerializationErrorCode::UNSUPPORTED_SCHEMA_VERSION},
         {"SCHEMA_VERSION_NEGOTIATION_FAILED", SerializationErrorCode::SCHEMA_VERSION_NEGOTIATION_FAILED},
         {"SCHEMA_NOT_FOUND", SerializationErrorCode::SCHEMA_NOT_FOUND},
         {"UNSUPPORTED_SERIALIZATION_FORMAT", SerializationErrorCode::UNSUPPORTED_SERIALIZATION_FORMAT},
         {"SERIALIZATION_FORMAT_MISMATCH", SerializationErrorCode::SERIALIZATION_FORMAT_MISMATCH},
         {"INVALID_SERIALIZATION_DATA", SerializationErrorCode::INVALID_SERIALIZATION_DATA},
         {"DESERIALIZATION_FAILED", SerializationErrorCode::DESERIALIZATION_FAILED},
         {"METADATA_MISSING", SerializationErrorCode::METADATA_MISSING}});
}

void registerNegotiation(py::module_& m) {
    using Result = VersionNegotiationResult;
    // success_result defaults to no conversion and an empty strategy, so success_result(v) is the
    // minimal success record; error_result takes only the message.
    bindRecord<Result>(m, "VersionNegotiationResult")
        .def_readwrite("success", &Result::success)
        .def_readwrite("negotiated_version", &Result::negotiated_version)
        .def_readwrite("error_message", &Result::error_message)
        .def_readwrite("requires_conversion", &Result::requires_conversion)
        .def_readwrite("conversion_strategy", &Result::conversion_strategy)
        .def_static("success_result", &Result::successResult, py::arg("version"), py::arg("needs_conversion") = false,
                    py::arg("strategy") = "", "Create a success result")
        .def_static("error_result", &Result::errorResult, py::arg("error"), "Create an error result")
        .def("__repr__", [](const Result& r) {
            // A success whose version formats as "1.2.0" reads "VersionNegotiationResult(success,
            // v1.2.0)". A failure shows only error_message, whatever negotiated_version holds.
            return r.success ? "VersionNegotiationResult(success, v" + r.negotiated_version.toString() + ")"
                             : "VersionNegotiationResult(error: " + r.error_message + ")";
        });

    using ListStrategy = Result (VersionNegotiator::*)(const std::string&, const SchemaVersion&,
                                                       const std::vector<SchemaVersion>&) const;
    using SimpleStrategy = Result (VersionNegotiator::*)(const std::string&, const SchemaVersion&) const;
    // negotiateVersion is overloaded, so each static_cast picks one member-function pointer and
    // the two go out under separate Python names. negotiate_version takes an explicit list of
    // supported versions, while negotiate_version_simple checks against the registered schema
    // alone.
    py::class_<VersionNegotiator>(m, "VersionNegotiator")
        .def(py::init<>())
        .def("register_schema", &VersionNegotiator::registerSchema, py::arg("metadata"),
             "Register a schema with its metadata")
        .def("unregister_schema", &VersionNegotiator::unregisterSchema, py::arg("schema_name"),
             "Unregister a schema by name")
        .def("negotiate_version", static_cast<ListStrategy>(&VersionNegotiator::negotiateVersion),
             py::arg("schema_name"), py::arg("requested_version"), py::arg("supported_versions"),
             "Negotiate a version against supported versions")
        .def("negotiate_version_simple", static_cast<SimpleStrategy>(&VersionNegotiator::negotiateVersion),
             py::arg("schema_name"), py::arg("requested_version"), "Negotiate a version against registered schema")
        .def("get_schema_metadata", &VersionNegotiator::getSchemaMetadata, py::arg("schema_name"),
             "Get metadata for a registered schema")
        .def("get_registered_schemas", &VersionNegotiator::getRegisteredSchemas, "Get names of all registered schemas")
        .def("get_supported_versions", &VersionNegotiator::getSupportedVersions, py::arg("schema_name"),
             "Get supported versions for a schema")
        .def("is_version_supported", &VersionNegotiator::isVersionSupported, py::arg("schema_name"),
             py::arg("version"), "Check if a version is supported")
        .def("are_versions_compatible", &VersionNegotiator::areVersionsCompatible, py::arg("schema_name"),
             py::arg("version1"), py::arg("version2"), "Check if two versions are compatible");
}

// The serialize and deserialize adapters of a serializer class, with their
// texts.
template <typename S>
void defEnvelopeMethods(py::class_<S>& cls, const char* serialize_doc, const char* deserialize_doc,
                        const char* serialize_failed, const char* deserialize_failed) {
    // Both adapters capture their failure prefix as a const char* that must outlive the module.
    // Every caller in this file passes string literals, which do.
    cls.def(
           "serialize",
           [serialize_failed](S& self, const py::bytes& data, const SerializationContext& context) {
               const std::string_view bytes = view(data);
               // The native serialize takes a pointer and a length, so the bytes go in without a
               // copy, and a failed result raises before any output bytes are built.
               return bytesOrRaise(self.serialize(bytes.data(), bytes.size(), context), serialize_failed);
           },
           py::arg("data"), py::arg("context"), serialize_doc)
        .def(
            "deserialize",
            [deserialize_failed](S& self, const py::bytes& data, const SerializationContext& context) {
                // The native deserialize takes a Bytes vector, so the input is copied first, and
                // the result returns through bytesOrRaise with its own prefix.
                return bytesOrRaise(self.deserialize(toVector(data), context), deserialize_failed);
            },
            py::arg("data"), py::arg("context"), deserialize_doc);
}

// FlatBuffersSerializer and ArrowSerializer: the same five definitions with
// their own texts.
template <typename S>
void registerEnvelopeSerializer(py::module_& m, const char* name, const char* serialize_doc,
                                const char* deserialize_doc, const char* serialize_failed,
                                const char* deserialize_failed) {
    py::class_<S> cls(m, name);
    // The class is default-constructible only, and each Python instance holds its own native
    // serializer.
    cls.def(py::init<>());
    defEnvelopeMethods(cls, serialize_doc, deserialize_doc, serialize_failed, deserialize_failed);
    // getFormat returns the SerializationFormat member, so Python can compare it with
    // SerializationFormat.FLATBUFFERS or ARROW; getFormatName returns the name text.
    cls.def("get_format_name", &S::getFormatName, "Get the format name")
        .def("get_format", &S::getFormat, "Get the SerializationFormat");
}

void registerManager(py::module_& m) {
    using Manager = SerializationManager;
    // Every method acts on the one shared manager, so schemas registered through it are visible to
    // every caller in the process.
    bindSingleton<Manager>(m, "SerializationManager", "Get the global SerializationManager singleton")
        .def("register_serializer", [](Manager& self, std::unique_ptr<Serializer> serializer) {
            self.registerSerializer(std::move(serializer));
        }, py::arg("serializer"), "Register a serializer")
        .def("unregister_serializer", &Manager::unregisterSerializer, py::arg("format"),
             "Unregister a serializer by format")
        .def(
            "serialize",
            [](Manager& self, const std::string& schema_name, const py::bytes& data,
               const SerializationContext& context) {
                const std::string_view bytes = view(data);
                // The manager looks the schema up by name. A failed result raises with
                // "Serialization failed: " before any bytes object is built.
                return bytesOrRaise(self.serialize(schema_name, bytes.data(), bytes.size(), context),
                                    "Serialization failed: ");
            },
            py::arg("schema_name"), py::arg("data"), py::arg("context"), "Serialize data through the manager")
        .def(
            "deserialize",
            [](Manager& self, const std::string& schema_name, const py::bytes& data,
               const SerializationContext& context) {
                // As in the envelope serializers, deserialization copies the input into a vector
                // because the native method takes one.
                return bytesOrRaise(self.deserialize(schema_name, toVector(data), context), "Deserialization failed: ");
            },
            py::arg("schema_name"), py::arg("data"), py::arg("context"), "Deserialize data through the manager")
        .def(
            "load_from_file",
            [](Manager& self, const std::string& path, const std::string& schema_name, SerializationFormat format) {
                // The file is read natively, and only the loaded payload crosses back to Python as
                // bytes.
                return bytesOrRaise(self.loadFromFile(path, schema_name, format), "Load from file failed: ");
            },
            py::arg("path"), py::arg("schema_name"), py::arg("format"), "Load serialized data from a file")
        .def(
            "save_to_file",
            [](Manager& self, const std::string& path, const std::string& schema_name, const py::bytes& data,
               SerializationFormat format) {
                const std::string_view bytes = view(data);
                // This goes through valueOrRaise rather than bytesOrRaise, so its payload is
                // returned under pybind11's normal conversion instead of being turned into bytes.
                return valueOrRaise(self.saveToFile(path, schema_name, bytes.data(), bytes.size(), format),
                                    "Save to file failed: ");
            },
            py::arg("path"), py::arg("schema_name"), py::arg("data"), py::arg("format"),
            "Save serialized data to a file")
        .def("negotiate_version", &Manager::negotiateVersion, py::arg("schema_name"), py::arg("requested_version"),
             py::arg("format"), "Negotiate a schema version")
        .def("register_schema", &Manager::registerSchema, py::arg("metadata"), "Register a schema with the manager")
        .def("get_schema_metadata", &Manager::getSchemaMetadata, py::arg("schema_name"), "Get metadata for a schema")
        .def("get_supported_formats", &Manager::getSupportedFormats, "Get list of supported serialization formats")
        .def("is_format_supported", &Manager::isFormatSupported, py::arg("format"), "Check if a format is supported");
}

void registerFunctions(py::module_& m) {
    m.def("serialization_format_to_string", &serialization_format_to_string, py::arg("format"),
          "Convert a SerializationFormat to its string representation");
    m.def("string_to_serialization_format", &stringToSerializationFormat, py::arg("format_str"),
          "Parse a string into a SerializationFormat");
    m.def("is_schema_version_valid", &isSchemaVersionValid, py::arg("version"), "Check if a SchemaVersion is valid");
    m.def("is_version_compatible", &isVersionCompatible, py::arg("current"), py::arg("target"),
          "Check if two versions are compatible");
    m.def(
        "test_round_trip_compatibility",
        [](const std::string& schema_name, const py::bytes& data, const SchemaVersion& version,
           SerializationFormat format) {
            const std::string_view bytes = view(data);
            // The round trip runs with the given version and format on data read in place. Only a
            // failure code raises, with "Round-trip test failed: ", and the payload otherwise goes
            // back as converted by pybind11.
            return valueOrRaise(testRoundTripCompatibility(schema_name, bytes.data(), bytes.size(), version, format),
                                "Round-trip test failed: ");
        },
        py::arg("schema_name"), py::arg("data"), py::arg("version"), py::arg("format"),
        "Test round-trip serialization compatibility");
    m.def(
        "migrate_schema",
        [](const py::bytes& data, const SchemaVersion& from_version, const SchemaVersion& to_version,
           const std::string& schema_name) {
            // The input is copied into a vector, migrated from from_version to to_version, and
            // returned as new bytes. The schema name comes last here, unlike in the manager
            // methods.
            return bytesOrRaise(migrateSchema(toVector(data), from_version, to_version, schema_name),
                                "Schema migration failed: ");
        },
        py::arg("data"), py::arg("from_version"), py::arg("to_version"), py::arg("schema_name"),
        "Migrate serialized data between schema versions");
}

void registerArtifactMetadata(py::module_& m) {
    using Metadata = PH5PH6ArtifactMetadata;
    // serialize_metadata returns what the native method returns, with no bytes conversion in this
    // file. deserialize_metadata copies its input into a vector and is called on an existing,
    // non-const object.
    bindRecord<Metadata>(m, "PH5PH6ArtifactMetadata")
        .def_readwrite("schema_version", &Metadata::schema_version)
        .def_readwrite("artifact_type", &Metadata::artifact_type)
        .def_readwrite("algorithm_variant", &Metadata::algorithm_variant)
        .def_readwrite("has_highdim_extension", &Metadata::has_highdim_extension)
        .def_readwrite("max_supported_dimension", &Metadata::max_supported_dimension)
        .def_readwrite("extension_fields", &Metadata::extension_fields)
        .def_readwrite("min_compatible_version", &Metadata::min_compatible_version)
        .def_readwrite("deprecated_fields", &Metadata::deprecated_fields)
        .def_readwrite("new_fields", &Metadata::new_fields)
        .def("serialize_metadata", &Metadata::serializeMetadata, "Serialize metadata to bytes")
        .def(
            "deserialize_metadata",
            [](Metadata& self, const py::bytes& data) { return self.deserializeMetadata(toVector(data)); },
            py::arg("data"), "Deserialize metadata from bytes")
        .def("to_string", &Metadata::toString, "Serialize metadata to string");

    // Only constructed and passed around, so that the compact-summary methods
    // of the serializer convert; its fields stay native.
    bindRecord<summary::CompactSummary>(m, "CompactSummary");
}

void registerArtifactSerializer(py::module_& m) {
    using S = PH5PH6SchemaSerializer;
    using TypedWriter = BytesResult (S::*)(const void*, std::size_t, const PH5PH6ArtifactMetadata&,
                                           const SerializationContext&);
    // Makes one adapter per typed writer. The member-function pointer and the prefix are captured
    // by value, so PH5 and PH6 share one body and differ only in the method called and the failure
    // text.
    const auto typedWriter = [](TypedWriter writer, const char* failed) {
        return [writer, failed](S& self, const py::bytes& data, const PH5PH6ArtifactMetadata& artifact_metadata,
                                const SerializationContext& context) {
            const std::string_view bytes = view(data);
            // (self.*writer) calls the chosen member on this instance, with the bytes read in
            // place.
            return bytesOrRaise((self.*writer)(bytes.data(), bytes.size(), artifact_metadata, context), failed);
        };
    };

    // The class gets the same serialize and deserialize adapters as the envelope serializers.
    // get_min_compatible_version and get_schema_version wrap static natives in lambdas that take
    // and ignore the instance, so Python calls them on an object like the other methods.
    py::class_<S> cls(m, "PH5PH6SchemaSerializer");
    cls.def(py::init<>());
    defEnvelopeMethods(cls, "Serialize data using PH5PH6 schema", "Deserialize data using PH5PH6 schema",
                       "PH5PH6 serialization failed: ", "PH5PH6 deserialization failed: ");
    cls.def("serialize_ph5_artifact", typedWriter(&S::serializePh5Artifact, "PH5 artifact serialization failed: "),
            py::arg("data"), py::arg("artifact_metadata"), py::arg("context"), "Serialize a PH5 artifact")
        .def("serialize_ph6_artifact", typedWriter(&S::serializePh6Artifact, "PH6 artifact serialization failed: "),
             py::arg("data"), py::arg("artifact_metadata"), py::arg("context"), "Serialize a PH6 artifact")
        .def(
            "serialize_compact_summary",
            [](S& self, const summary::CompactSummary& summary, const PH5PH6ArtifactMetadata& artifact_metadata,
               const SerializationContext& context) {
                // The summary argument converts only because registerArtifactMetadata bound
                // CompactSummary earlier in this submodule.
                return bytesOrRaise(self.serializeCompactSummary(summary, artifact_metadata, context),
                                    "CompactSummary serialization failed: ");
            },
            py::arg("summary"), py::arg("artifact_metadata"), py::arg("context"),
            "Serialize a CompactSummary as a PH5/PH6 artifact")
        .def(
            "deserialize_compact_summary",
            [](S& self, const py::bytes& data, const SerializationContext& context) {
                // The payload is a CompactSummary returned through valueOrRaise, not bytes, so
                // Python receives the bound record.
                return valueOrRaise(self.deserializeCompactSummary(toVector(data), context),
                                    "CompactSummary deserialization failed: ");
            },
            py::arg("data"), py::arg("context"), "Deserialize a CompactSummary from bytes")
        .def("is_version_compatible", &S::isVersionCompatible, py::arg("version"),
             "Check if a schema version is compatible")
        .def(
            "get_min_compatible_version", [](const S&) { return S::getMinCompatibleVersion(); },
            "Get the minimum compatible schema version")
        .def("get_schema_version", [](const S&) { return S::getSchemaVersion(); }, "Get the schema version")
        .def("get_format_name", &S::getFormatName, "Get the format name");
}

void registerArtifactRegistry(py::module_& m) {
    using Registry = PH5PH6SchemaRegistry;
    // create_serializer is bound directly. create_compatible_serializer goes through the adapter
    // below, so its result reaches Python as a PH5PH6SchemaSerializer whose ownership passes to
    // the new Python object.
    py::class_<Registry>(m, "PH5PH6SchemaRegistry")
        .def(py::init<>())
        .def("register_artifact_type", &Registry::registerArtifactType, py::arg("artifact_type"),
             py::arg("metadata"), "Register an artifact type with metadata")
        .def("unregister_artifact_type", &Registry::unregisterArtifactType, py::arg("artifact_type"),
             "Unregister an artifact type")
        .def("negotiate_version", &Registry::negotiateVersion, py::arg("artifact_type"),
             py::arg("requested_version"), "Negotiate schema version for an artifact type")
        .def("get_artifact_metadata", &Registry::getArtifactMetadata, py::arg("artifact_type"),
             "Get metadata for an artifact type")
        .def("get_registered_artifact_types", &Registry::getRegisteredArtifactTypes,
             "Get all registered artifact type names")
        .def("is_artifact_supported", &Registry::isArtifactSupported, py::arg("artifact_type"), py::arg("version"),
             "Check if an artifact type supports a schema version")
        .def("create_serializer", &Registry::createSerializer, "Create a PH5PH6SchemaSerializer instance")
        .def(
            "create_compatible_serializer",
            [](const Registry& self) {
                // The base has no Python class; the registry makes nothing but
                // PH5PH6SchemaSerializer objects, handed out as that class.
                return std::unique_ptr<PH5PH6SchemaSerializer>(
                    static_cast<PH5PH6SchemaSerializer*>(self.createCompatibleSerializer().release()));
            },
            "Create a compatible Serializer instance");
}

// The migrated bytes with their metadata, or RuntimeError with the message.
std::pair<py::bytes, PH5PH6ArtifactMetadata> migratedOrRaise(MigrationResult&& result) {
    // Migration results report through a success flag rather than a code, so they need a helper of
    // their own; the message is appended after "Migration failed: ".
    if (!result.success) throw std::runtime_error("Migration failed: " + result.error_message);
    // The pair becomes the Python tuple (migrated_bytes, metadata). The data is copied into bytes,
    // and the metadata is moved out of the spent result.
    return {toBytes(result.data), std::move(result.metadata)};
}

void registerArtifactMigrator(py::module_& m) {
    using Migrator = PH5PH6SchemaMigrator;
    // The class has only static methods and no constructor, so Python uses it as a namespace. Both
    // migrations return a tuple or raise. The two validators copy their input and return the
    // native result without raising on it.
    py::class_<Migrator>(m, "PH5PH6SchemaMigrator")
        .def_static(
            "migrate_to_extended",
            [](const py::bytes& data, const SerializationContext& context) {
                return migratedOrRaise(Migrator::migrateToExtended(toVector(data), context));
            },
            py::arg("data"), py::arg("context"), "Migrate data to extended format (returns (migrated_data, metadata))")
        .def_static(
            "migrate_with_extension",
            [](const py::bytes& data, const PH5PH6ArtifactMetadata& extension_metadata,
               const SerializationContext& context) {
                return migratedOrRaise(Migrator::migrateWithExtension(toVector(data), extension_metadata, context));
            },
            py::arg("data"), py::arg("extension_metadata"), py::arg("context"),
            "Migrate data with extension (returns (migrated_data, metadata))")
        .def_static(
            "validate_data", [](const py::bytes& data) { return Migrator::validateData(toVector(data)); },
            py::arg("data"), "Validate PH5/PH6 data integrity")
        .def_static(
            "validate_extended_data",
            [](const py::bytes& data, const PH5PH6ArtifactMetadata& expected_metadata) {
                return Migrator::validateExtendedData(toVector(data), expected_metadata);
            },
            py::arg("data"), py::arg("expected_metadata"), "Validate extended PH5/PH6 data integrity");
}

}  // namespace

// The registrations run in the submodule's table order: versions, metadata,
// formats, contexts and error codes; negotiation; the two envelope
// serializers; the manager; the module functions; then the artifact classes
// (CompactSummary before the serializer that takes and returns it).
void registerSerialization(py::module_& m) {
    registerVersions(m);
    registerNegotiation(m);
    registerEnvelopeSerializer<FlatBuffersSerializer>(m, "FlatBuffersSerializer",
                                                      "Serialize raw bytes using FlatBuffers",
                                                      "Deserialize to raw bytes using FlatBuffers",
                                                      "FlatBuffers serialization failed: ",
                                                      "FlatBuffers deserialization failed: ");
    registerEnvelopeSerializer<ArrowSerializer>(m, "ArrowSerializer", "Serialize raw bytes using Apache Arrow",
                                                "Deserialize to raw bytes using Apache Arrow",
                                                "Arrow serialization failed: ", "Arrow deserialization failed: ");
    // The manager comes after SerializationContext and the format enum, both of which its methods
    // take as arguments.
    registerManager(m);
    registerFunctions(m);
    registerArtifactMetadata(m);
    registerArtifactSerializer(m);
    registerArtifactRegistry(m);
    registerArtifactMigrator(m);
}

}  // namespace trelk::bindings
