# What scripts/run-fuzz checks. Paths of sources are relative to src/ and may
# be globs; each program links only the sources named on its line.

# Fuzz targets: fuzz/targets/<name>.cpp and the reader sources it exercises.
trelk_fuzz_target(determinism_contract
  core/determinism/determinism_contract.cpp core/determinism/determinism_enforcer.cpp core/determinism/sha256.cpp)
trelk_fuzz_target(npy_array io/npy_array.cpp io/posix_file.cpp)
trelk_fuzz_target(npy_long_header io/npy_array.cpp io/posix_file.cpp)
trelk_fuzz_target(diagram_text io/diagram_codec.cpp core/error/error_text.cpp)
trelk_fuzz_target(diagram_json io/diagram_codec.cpp core/error/error_text.cpp)
trelk_fuzz_target(diagram_binary io/diagram_codec.cpp core/error/error_text.cpp)
trelk_fuzz_target(compact_summary summary/compact_summary.cpp)
trelk_fuzz_target(envelope_flatbuffers serialization/flatbuffers_serializer.cpp serialization/envelope_serializer.cpp
  serialization/metadata_json.cpp serialization/schema_version.cpp serialization/serialization_errors.cpp
  core/error/error_text.cpp)
trelk_fuzz_target(envelope_arrow serialization/arrow_serializer.cpp serialization/envelope_serializer.cpp
  serialization/metadata_json.cpp serialization/schema_version.cpp serialization/serialization_errors.cpp
  core/error/error_text.cpp)
trelk_fuzz_target(schema_version_text serialization/schema_version.cpp)
trelk_fuzz_target(artifact_metadata serialization/ph5ph6_artifact_metadata.cpp serialization/ph5ph6_envelope.cpp
  serialization/schema_version.cpp)
trelk_fuzz_target(artifact_envelope serialization/ph5ph6_schema_serializer.cpp serialization/ph5ph6_envelope.cpp
  serialization/ph5ph6_artifact_metadata.cpp serialization/schema_version.cpp summary/compact_summary.cpp)
trelk_fuzz_target(artifact_migration serialization/ph5ph6_schema_migrator.cpp serialization/ph5ph6_schema_serializer.cpp
  serialization/ph5ph6_envelope.cpp serialization/ph5ph6_artifact_metadata.cpp serialization/schema_version.cpp
  summary/compact_summary.cpp)

# ThreadSanitizer stresses: GoogleTest files (relative to tests/cpp), run
# whole, and the sources they test.
trelk_stress(memory TESTS core/memory/global_page_pool_test.cpp core/memory/allocation_counters_test.cpp
  SOURCES core/memory/*.cpp)
trelk_stress(thread_pool TESTS core/threading/thread_pool_test.cpp SOURCES core/threading/*.cpp)
trelk_stress(error_handling TESTS core/error/circuit_breaker_test.cpp core/error/retry_backoff_test.cpp
  core/error/observability_test.cpp core/error/error_handling_manager_test.cpp SOURCES core/error/*.cpp)
trelk_stress(feature_cache TESTS cache/feature_cache_test.cpp cache/ring_buffer_test.cpp cache/cache_manager_test.cpp
  SOURCES cache/*.cpp core/memory/map_failed.cpp)
trelk_stress(anomaly_manager TESTS anomaly/anomaly_detection_manager_test.cpp
  SOURCES anomaly/*.cpp core/error/error_text.cpp)
trelk_stress(morphism_queue TESTS sheaf/morphism/async_morphism_queue_test.cpp SOURCES sheaf/morphism/*.cpp)
trelk_stress(serialization TESTS serialization/version_negotiator_test.cpp serialization/serialization_manager_test.cpp
  serialization/ph5ph6_schema_registry_test.cpp
  SOURCES serialization/*.cpp summary/compact_summary.cpp io/mmap_file.cpp io/posix_file.cpp core/memory/map_failed.cpp
  core/error/error_text.cpp)
trelk_stress(kernel_table TESTS core/simd/kernel_table_test.cpp SOURCES core/simd/*.cpp)
