MODEL_REMAPPING = {"fish_qwen3_omni": "fish_qwen3_omni", "qwen3_tts": "qwen3_tts"}
