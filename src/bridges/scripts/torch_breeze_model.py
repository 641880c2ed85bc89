# Breeze TTS 2.

import re as _breeze_re
import sys as _breeze_sys
import types as _breeze_types
from pathlib import Path as _BreezePath

BREEZE_SAMPLE_RATE = 24000
BREEZE_MAX_NEW_TOKENS = 750
BREEZE_REPETITION_PENALTY = 1.1
BREEZE_MAX_SEGMENT = 600
_BREEZE_SENTENCE_END = _breeze_re.compile(r"(?<=[.!?\u3002\uff01\uff1f])")


def _breeze_src():
    folder = os.environ.get("BREEZE_SRC") or ""
    if not folder:
        raise HTTPException(status_code=500, detail="BREEZE_SRC is not set.")
    if folder not in _breeze_sys.path:
        _breeze_sys.path.insert(0, folder)
    return _BreezePath(folder)


def _breeze_split_long(text, limit=BREEZE_MAX_SEGMENT):
    if len(text) <= limit:
        return [text]
    segments = []
    current = ""
    for sentence in filter(None, _BREEZE_SENTENCE_END.split(text)):
        while sentence:
            if current and len(current) + len(sentence) > limit:
                segments.append(current.strip())
                current = ""
                sentence = sentence.lstrip()
                continue
            available = limit - len(current)
            if len(sentence) <= available:
                current += sentence
                sentence = ""
                continue
            cut = available
            head = sentence[: available + 1]
            spaces = list(_breeze_re.finditer(r"\s+", head))
            if spaces and spaces[-1].start() >= available // 2:
                cut = spaces[-1].start()
            piece = (current + sentence[:cut]).strip()
            if piece:
                segments.append(piece)
            current = ""
            sentence = sentence[cut:].lstrip()
    if current.strip():
        segments.append(current.strip())
    return segments


def _breeze_split(text):
    segments = []
    for line in _breeze_re.split(r"\n+", text):
        line = line.strip()
        if line:
            segments.extend(_breeze_split_long(line))
    return segments or [text]


def _breeze_quantize(model):
    engine = os.environ.get("BREEZE_QENGINE") or (
        "qnnpack" if "qnnpack" in torch.backends.quantized.supported_engines else "onednn"
    )
    torch.backends.quantized.engine = engine
    from torch.ao.quantization import default_dynamic_qconfig
    from torch.ao.nn.quantized.dynamic import Linear as DynamicLinear

    # One layer at a time, so that the float and the int8 copy of the whole model never
    # sit in memory together.
    for part_name in ("text_encoder", "backbone_model", "depth_decoder"):
        part = getattr(model, part_name, None)
        if part is None:
            continue
        for module in list(part.modules()):
            for child_name, child in list(module.named_children()):
                if type(child) is not torch.nn.Linear:
                    continue
                child = child.float()
                child.qconfig = default_dynamic_qconfig
                setattr(module, child_name, DynamicLinear.from_float(child))
    return model.float()


def _breeze_filter_top_k(probabilities, top_k):
    k = min(top_k, probabilities.shape[-1])
    threshold = torch.topk(probabilities, k, dim=-1).values[..., -1:]
    probabilities = probabilities.masked_fill(probabilities < threshold, 0.0)
    return probabilities / probabilities.sum(dim=-1, keepdim=True)


def _breeze_filter_top_p(probabilities, top_p):
    ordered, indices = torch.sort(probabilities, descending=True, dim=-1)
    marked = torch.cumsum(ordered, dim=-1) > top_p
    # Shifted by one so that the most likely token always stays.
    marked[..., 1:] = marked[..., :-1].clone()
    marked[..., 0] = False
    ordered = ordered.masked_fill(marked, 0.0)
    probabilities = torch.zeros_like(probabilities).scatter(-1, indices, ordered)
    return probabilities / probabilities.sum(dim=-1, keepdim=True)


def _breeze_depth_decoder_with_cfg(self, input_ids, cond_hidden, uncond_hidden, guidance_scale):
    """Conditional and unconditional rows share one batch and one key/value cache, so
    each codebook costs one forward pass instead of two that recompute the prefix."""
    from transformers import DynamicCache

    config = self.depth_decoder.generation_config
    do_sample = getattr(config, "do_sample", False)
    temperature = getattr(config, "temperature", None)
    top_k = getattr(config, "top_k", None) or 0
    top_p = getattr(config, "top_p", None)
    top_p = 1.0 if top_p is None else top_p
    rows = input_ids.shape[0]
    hidden = torch.cat([cond_hidden, uncond_hidden], dim=0)
    sequences = input_ids
    cache = DynamicCache(config=self.depth_decoder.config)
    step_ids = torch.cat([input_ids, input_ids], dim=0)
    for step in range(self.config.num_codebooks - 1):
        if step == 0:
            positions = torch.arange(step_ids.shape[1], device=step_ids.device)
        else:
            positions = torch.tensor([step + 1], device=step_ids.device)
        output = self.depth_decoder(
            input_ids=step_ids,
            backbone_last_hidden_state=hidden if step == 0 else None,
            past_key_values=cache,
            use_cache=True,
            cache_position=positions,
            logits_to_keep=1,
        )
        logits = output.logits[:, -1, :].float()
        cond, uncond = logits[:rows], logits[rows:]
        guided = uncond + guidance_scale * (cond - uncond)
        guided = self._mask_reserved_codec_logits(guided)
        if temperature and temperature != 1.0:
            guided = guided / temperature
        if do_sample:
            probabilities = torch.softmax(guided, dim=-1)
            if top_k > 0:
                probabilities = _breeze_filter_top_k(probabilities, top_k)
            if top_p < 1.0:
                probabilities = _breeze_filter_top_p(probabilities, top_p)
            token = torch.multinomial(probabilities, num_samples=1)
        else:
            token = torch.argmax(guided, dim=-1, keepdim=True)
        sequences = torch.cat([sequences, token], dim=-1)
        step_ids = torch.cat([token, token], dim=0)
    return sequences


def _breeze_load(path):
    _breeze_src()
    from transformers import AutoTokenizer
    from models.breeze import BreezeForConditionalGeneration
    from breeze_infer.runtime import update_generation_config_for_breeze
    from qwen_tts import Qwen3TTSTokenizer

    tokenizer = AutoTokenizer.from_pretrained(path, fix_mistral_regex=False)
    model = BreezeForConditionalGeneration.from_pretrained(
        path, dtype=torch.bfloat16, attn_implementation="sdpa"
    )
    model = model.to(DEVICE).eval()
    if (os.environ.get("BREEZE_QUANT") or "int8") == "int8":
        model = _breeze_quantize(model)
    model._depth_decoder_generate_with_cfg = _breeze_types.MethodType(
        _breeze_depth_decoder_with_cfg, model
    )
    audio_tokenizer = Qwen3TTSTokenizer.from_pretrained(
        str(_BreezePath(path) / "audio_tokenizer"), device_map=DEVICE
    )
    update_generation_config_for_breeze(model)
    return {"model": model, "tokenizer": tokenizer, "audio_tokenizer": audio_tokenizer}


def _breeze_first_audio(result):
    audio = getattr(result, "audio", None)
    if audio is None:
        audio = result
    return audio[0]


def _breeze_instruction(payload):
    parts = [(payload.voiceDesignPrompt or "").strip(), (payload.styleInstruction or "").strip()]
    return " ".join(part for part in parts if part)


def _breeze_synthesize(loaded, payload):
    _breeze_src()
    from transformers import LogitsProcessorList
    from models.logits_process import GeneratedTokenRepetitionPenaltyLogitsProcessor
    from breeze_infer.runtime import set_all_seeds
    from breeze_infer.templates import get_template, prepare_inputs, select_template_name

    instruction = _breeze_instruction(payload)
    temperature = _option(payload, "temperature", 0.9)
    guidance = _option(payload, "cfgScale", 4.0) if instruction else 1.0
    seed = int(_option(payload, "seed", 0))
    if seed != 0:
        set_all_seeds(seed)
    reference = payload.refAudioPath
    transcript = (payload.refText or "").strip()
    if reference and not transcript:
        raise HTTPException(status_code=400, detail="Breeze TTS 2 cloning needs the reference transcript.")
    sampling = temperature > 0
    model = loaded["model"]
    pieces = []
    for segment in _breeze_split(payload.text or ""):
        record = {"id": "quenla", "text": segment, "speaker": "S0"}
        if instruction:
            record["instruction"] = instruction
        if reference:
            record["ref_audio_path"] = str(reference)
            record["ref_text"] = transcript
        inputs = prepare_inputs(
            loaded["tokenizer"],
            loaded["audio_tokenizer"],
            model,
            [record],
            get_template(select_template_name(record)),
            guidance_scale=guidance,
            guidance_scale_ref=None,
            guidance_scale_ins=None,
        )
        with torch.no_grad():
            result = model.generate(
                **inputs,
                output_audio=True,
                audio_tokenizer=loaded["audio_tokenizer"],
                logits_processor=LogitsProcessorList(
                    [GeneratedTokenRepetitionPenaltyLogitsProcessor(BREEZE_REPETITION_PENALTY)]
                ),
                max_new_tokens=BREEZE_MAX_NEW_TOKENS,
                do_sample=sampling,
                temperature=temperature if sampling else 1.0,
                depth_decoder_do_sample=sampling,
                depth_decoder_temperature=temperature if sampling else 1.0,
            )
        pieces.append(_as_samples(_breeze_first_audio(result)).reshape(-1))
    audio = np.concatenate(pieces).astype(np.float32) if pieces else np.zeros(0, dtype=np.float32)
    return audio, BREEZE_SAMPLE_RATE
