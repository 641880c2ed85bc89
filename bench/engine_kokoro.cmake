target_link_libraries(bench_engine_kokoro PRIVATE quenla_engine quenla_domain Qt6::Core QCoro6::Core)
# The task runner the engine tests use.
target_include_directories(bench_engine_kokoro PRIVATE ${PROJECT_SOURCE_DIR})
