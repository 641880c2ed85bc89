target_link_libraries(bench_queue_generate PRIVATE quenla_queue quenla_engine quenla_audio Qt6::Core QCoro6::Core)
