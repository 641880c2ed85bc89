target_link_libraries(bench_audio_export PRIVATE quenla_audio Qt6::Core QCoro6::Core)
