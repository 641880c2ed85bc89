"""The pure helpers of the Torch server programs, assembled the way the application
assembles them and imported under Debian's interpreter with the stub packages."""

import importlib.util
import os
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

import server_program

REPO = Path(__file__).resolve().parents[3]
SCRIPTS = REPO / "src" / "bridges" / "scripts"
STUBS = REPO / "tests" / "standins" / "stubs"


def assemble(sections, name, package="qwen-tts", namespace="test.helpers", version="v-test"):
    parts = [server_program.with_shared_part((SCRIPTS / "torch_bridge_header.py").read_text()).strip()]
    parts += [(SCRIPTS / section).read_text().strip() for section in sections]
    parts.append((SCRIPTS / "torch_bridge_tail.py").read_text().strip())
    text = "\n\n".join(parts) + "\n"
    for placeholder, value in (("__RUNTIME_PACKAGE__", package), ("__INSTANCE_ID__", namespace),
                               ("__SCRIPT_VERSION__", version), ("__BRIDGE_NAME__", name)):
        text = text.replace(placeholder, value)
    return text


def load(text, module_name):
    folder = Path(tempfile.mkdtemp(prefix="torch-helpers-"))
    os.environ.setdefault("HF_HOME", str(folder / "huggingface"))
    path = folder / (module_name + ".py")
    path.write_text(text)
    if str(STUBS) not in sys.path:
        sys.path.insert(0, str(STUBS))
    spec = importlib.util.spec_from_file_location(module_name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


QWEN3 = load(assemble(["torch_breeze_model.py", "torch_spark_model.py", "torch_qwen3_model.py"],
                      "Qwen3-TTS, Breeze and Spark"), "quenla_qwen3_bridge")


def sentence(length, mark="."):
    return ("x" * (length - 1)) + mark


class BreezeSplit(unittest.TestCase):
    def test_fifteen_sentences_make_three_segments_of_five(self):
        text = " ".join(sentence(100) for _ in range(15))
        segments = QWEN3._breeze_split(text)
        self.assertEqual([len(s) for s in segments], [504, 504, 504])

    def test_a_long_sentence_is_cut_at_its_last_space_from_position_300(self):
        words = ("abcdefghi " * 70)[:699] + "."
        segments = QWEN3._breeze_split(words)
        self.assertEqual(len(segments[0]), words.rfind(" ", 0, 601))
        self.assertGreaterEqual(len(segments[0]), 300)
        self.assertEqual(" ".join(segments), words)

    def test_without_a_late_space_the_cut_is_at_600(self):
        text = "a " + "b" * 697 + "."
        segments = QWEN3._breeze_split(text)
        self.assertEqual(len(segments[0]), 600)
        self.assertEqual(segments[0] + segments[1], text)

    def test_lines_and_empty_text(self):
        self.assertEqual(QWEN3._breeze_split("\n\n  first  \n\n second \n"), ["first", "second"])
        self.assertEqual(QWEN3._breeze_split(""), [""])


class SparkReference(unittest.TestCase):
    rate = 16000

    def test_the_transcript_follows_the_share_of_audio_kept(self):
        # 24 s of speech is cut to 12 s: 60 words become 30.
        t = np.arange(24 * self.rate) / self.rate
        audio = (0.3 * np.sin(2 * np.pi * 200 * t)).astype(np.float32)
        words = " ".join(f"w{i}" for i in range(60))
        kept, text = QWEN3._spark_fit_reference(audio, words)
        self.assertEqual(kept.size, 12 * self.rate)
        self.assertEqual(len(text.split()), 30)

    def test_the_floor_is_eight_words(self):
        t = np.arange(120 * self.rate) / self.rate
        audio = (0.3 * np.sin(2 * np.pi * 200 * t)).astype(np.float32)
        _, text = QWEN3._spark_fit_reference(audio, " ".join(f"w{i}" for i in range(10)))
        self.assertEqual(len(text.split()), 8)

    def test_silence_is_trimmed_with_a_margin(self):
        audio = np.zeros(5 * self.rate, dtype=np.float32)
        audio[2 * self.rate : 3 * self.rate] = 0.5
        trimmed = QWEN3._spark_trim_silence(audio)
        margin = int(self.rate * 0.15)
        self.assertLessEqual(abs(trimmed.size - (self.rate + 2 * margin)), 2 * 800)

    def test_a_quiet_reference_is_raised_then_levelled(self):
        t = np.arange(self.rate) / self.rate
        quiet = (0.02 * np.sin(2 * np.pi * 200 * t)).astype(np.float32)
        levelled = QWEN3._spark_normalize_volume(quiet)
        self.assertGreater(float(np.max(np.abs(levelled))), 0.1)
        self.assertLessEqual(float(np.max(np.abs(levelled))), 1.0)

    def test_bracketed_tags_and_runs_of_spaces_go(self):
        self.assertEqual(QWEN3._spark_reference_text("[laughs] hello   there"), "hello there")
        self.assertIsNone(QWEN3._spark_reference_text("[sigh]"))


class Qwen3Language(unittest.TestCase):
    class Model:
        def __init__(self, supported):
            self.supported = supported

        def _supported_languages_set(self):
            return self.supported

    def test_mapping(self):
        cases = [
            ({"english", "auto"}, "English (UK)", "English"),
            ({"english", "auto"}, "English (US)", "English"),
            ({"spanish", "auto"}, "Spanish", "Spanish"),
            ({"english", "auto"}, "Klingon", "auto"),
            ({"english"}, "Klingon", "english"),
            (None, "Klingon", "Klingon"),
            (None, None, "auto"),
            ({"english"}, "", "english"),
        ]
        for supported, value, expected in cases:
            with self.subTest(supported=supported, value=value):
                self.assertEqual(QWEN3._qwen3_language(self.Model(supported), value), expected)


class Frame(unittest.TestCase):
    def test_peak_above_one_is_scaled_and_quieter_audio_kept(self):
        loud = np.array([0.5, -1.5, 0.75], dtype=np.float32)
        self.assertAlmostEqual(float(np.max(np.abs(QWEN3._peak_normalised(loud)))), 1.0)
        quiet = np.array([0.5, -0.8], dtype=np.float32)
        np.testing.assert_array_equal(QWEN3._peak_normalised(quiet), quiet)

    def test_the_wav_has_the_plain_44_byte_header(self):
        wav = QWEN3._wav_bytes(np.zeros(10, dtype=np.float32), 24000)
        self.assertEqual(len(wav), 44 + 20)
        self.assertEqual(wav[36:40], b"data")

    def test_a_monitor_with_a_total_never_shows_more_than_99_percent(self):
        monitor = QWEN3._DownloadMonitor("o/n", 1000)
        self.assertEqual(monitor.record(999)["percent"], 99)
        self.assertEqual(monitor.record(5000)["downloadedBytes"], 1000)
        unknown = QWEN3._DownloadMonitor("o/n", 0).record(2 * 1024 ** 3)
        self.assertEqual((unknown["percent"], unknown["message"], unknown["totalBytes"]),
                         (0, "2.00 GB downloaded", None))

    def test_a_snapshot_missing_a_pattern_is_no_snapshot(self):
        home = Path(os.environ["HF_HOME"]) / "hub" / "models--o--n"
        snapshot = home / "snapshots" / ("a" * 40)
        (snapshot / "speech_tokenizer").mkdir(parents=True, exist_ok=True)
        (snapshot / "config.json").write_text("{}")
        payload = QWEN3.InstallPayload(modelID="m", repoID="o/n", revision="a" * 40,
                                       allowPatterns=["config.json", "speech_tokenizer/*"])
        self.assertIsNone(QWEN3._local_snapshot(payload))
        (snapshot / "speech_tokenizer" / "model.bin").write_text("x")
        self.assertEqual(QWEN3._local_snapshot(payload), str(snapshot))


if __name__ == "__main__":
    unittest.main()
