// The Arrow-named envelope: magic, version word, payload to the end.

#include "envelope_checks.hpp"
#include "serialization/arrow_serializer.hpp"

using trelk::serialization::ArrowSerializer;

TRELK_FUZZ_TARGET(envelope_arrow, trelk::fuzz::readEnvelope<ArrowSerializer>,
                  trelk::fuzz::writtenEnvelopes<ArrowSerializer>);
