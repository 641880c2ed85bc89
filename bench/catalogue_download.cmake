target_link_libraries(bench_catalogue_download PRIVATE quenla_voices_community quenla_foundation Qt6::Core)
# The tests' helper that runs a task to its end and hands back its error.
target_include_directories(bench_catalogue_download PRIVATE ${PROJECT_SOURCE_DIR}/tests)
