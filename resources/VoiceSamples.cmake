# The built-in voice samples: one mono WAV per entry of VoiceSamples/voices.json, read aloud by
# espeak-ng at build time from the entry's "transcript" with its "espeak" voice, pitch and speed.
# voices.json itself is copied by the general resource rule; only the audio is made here.
find_program(ESPEAK_NG_PROGRAM espeak-ng REQUIRED)

set(voice_catalog ${CMAKE_CURRENT_SOURCE_DIR}/VoiceSamples/voices.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${voice_catalog})
file(READ ${voice_catalog} voice_catalog_json)
string(JSON voice_count LENGTH "${voice_catalog_json}" voices)
math(EXPR last_voice "${voice_count} - 1")

set(voice_samples)
foreach(index RANGE ${last_voice})
    string(JSON sample_file GET "${voice_catalog_json}" voices ${index} file)
    string(JSON sample_text GET "${voice_catalog_json}" voices ${index} transcript)
    string(JSON sample_voice GET "${voice_catalog_json}" voices ${index} espeak voice)
    string(JSON sample_pitch GET "${voice_catalog_json}" voices ${index} espeak pitch)
    string(JSON sample_speed GET "${voice_catalog_json}" voices ${index} espeak speed)
    if(NOT sample_file MATCHES "^[A-Za-z0-9_-]+\\.wav$")
        message(FATAL_ERROR "voices.json: sample file name \"${sample_file}\" is not a plain .wav name")
    endif()
    set(output ${QUENLA_SHARE_DIR}/VoiceSamples/${sample_file})
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QUENLA_SHARE_DIR}/VoiceSamples
        COMMAND ${ESPEAK_NG_PROGRAM} -v ${sample_voice} -p ${sample_pitch} -s ${sample_speed}
                -w ${output} -- ${sample_text}
        DEPENDS ${voice_catalog}
        COMMENT "Reading the ${sample_file} voice sample"
        VERBATIM)
    list(APPEND voice_samples ${output})
endforeach()
add_custom_target(quenla_voice_samples ALL DEPENDS ${voice_samples})
