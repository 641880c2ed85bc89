target_link_libraries(bench_engine_chunking PRIVATE quenla_engine quenla_domain Qt6::Core ICU::uc)
