// The FlatBuffers-named envelope: magic, version word, payload length, payload.

#include "envelope_checks.hpp"
#include "serialization/flatbuffers_serializer.hpp"

using trelk::serialization::FlatBuffersSerializer;

TRELK_FUZZ_TARGET(envelope_flatbuffers, trelk::fuzz::readEnvelope<FlatBuffersSerializer>,
                  trelk::fuzz::writtenEnvelopes<FlatBuffersSerializer>);
