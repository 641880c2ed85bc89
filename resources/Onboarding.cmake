# The onboarding voices' clips: "voice-<id>.mp3" in share/quenla/Onboarding, read aloud by
# espeak-ng at build time in each voice's language, with its own variant, pitch and speed so that
# the eight sound different, and encoded to MP3 by the ffmpeg program's LAME encoder. The icons
# beside them are committed PNGs.
find_program(ESPEAK_NG_PROGRAM espeak-ng REQUIRED)
find_program(FFMPEG_PROGRAM ffmpeg REQUIRED)

# id | espeak voice | pitch | speed | line
set(onboarding_clips
    "bf322df2|en-us+m3|45|160|Hello, I'm Adrian. Let me read your story in a steady, trusted voice."
    "93356312|en-us+f2|62|170|Hi, I'm Sarah. Welcome to Quenla! Type anything, and I'll say it."
    "536d3a5e|en-us+m1|55|185|I'm Ethan. Ever wondered how sound travels? Let's find out together."
    "beb44e5f|en-gb+m2|38|145|Long ago, in a quiet English village, a story began."
    "ef9c79b6|en-us+m7|8|105|Something is waiting in the dark. Do not turn around."
    "faccba1a|cmn+f3|65|150|你好，欢迎来到这里。我的声音温柔动听。"
    "a288bdc7|fr-fr+f1|42|150|Bonjour, je suis Clémence. Laissez-moi vous raconter une histoire."
    "5161d414|ja+f4|72|165|こんにちは。げんきに いきましょう！")

set(onboarding_outputs)
set(onboarding_dir ${QUENLA_SHARE_DIR}/Onboarding)
foreach(entry IN LISTS onboarding_clips)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 clip_id)
    list(GET fields 1 clip_voice)
    list(GET fields 2 clip_pitch)
    list(GET fields 3 clip_speed)
    list(GET fields 4 clip_line)
    set(spoken ${CMAKE_CURRENT_BINARY_DIR}/onboarding-voice-${clip_id}.wav)
    set(output ${onboarding_dir}/voice-${clip_id}.mp3)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${onboarding_dir}
        COMMAND ${ESPEAK_NG_PROGRAM} -v ${clip_voice} -p ${clip_pitch} -s ${clip_speed}
                -w ${spoken} -- ${clip_line}
        COMMAND ${FFMPEG_PROGRAM} -nostdin -hide_banner -loglevel error -y -i ${spoken}
                -codec:a libmp3lame -q:a 5 ${output}
        COMMAND ${CMAKE_COMMAND} -E remove ${spoken}
        DEPENDS ${CMAKE_CURRENT_LIST_FILE}
        COMMENT "Reading the onboarding clip of voice ${clip_id}"
        VERBATIM)
    list(APPEND onboarding_outputs ${output})
endforeach()


# The floating icons: drawn as SVG in art/onboarding and rendered to 256 x 256 PNGs.
add_executable(quenla_render_svg art/render_svg.cpp)
target_link_libraries(quenla_render_svg PRIVATE Qt6::Gui Qt6::Svg)
foreach(icon wave lock mic spark)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/art/onboarding/icon-${icon}.svg)
    set(output ${onboarding_dir}/icon-${icon}.png)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${onboarding_dir}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                $<TARGET_FILE:quenla_render_svg> ${source} 256 ${output}
        DEPENDS ${source} quenla_render_svg
        COMMENT "Drawing the onboarding icon ${icon}"
        VERBATIM)
    list(APPEND onboarding_outputs ${output})
endforeach()
add_custom_target(quenla_onboarding_resources ALL DEPENDS ${onboarding_outputs})
