"""The OmniVoice server's own rules, run in-process on the stub packages: keyword
building and the rejected-keyword retry, the output handling (peak scaling, rate
fallback, output shapes, the WAV reply), the device choice and the download monitor."""

import base64
import importlib.util
import io
import json
import os
import subprocess
import sys
import unittest
from unittest import mock

import numpy as np
import soundfile as sf

import bridge_fixture

WORKSPACE = None
bridge = None


def setUpModule():
    global WORKSPACE, bridge
    WORKSPACE = bridge_fixture.Workspace()
    for key in [k for k in os.environ if k.startswith(("QUENLA_STUB_", "QUENLA_TORCH_"))]:
        del os.environ[key]
    os.environ["HF_HOME"] = str(WORKSPACE.hf_home)
    os.environ["QUENLA_STUB_OMNIVOICE_LOG"] = str(WORKSPACE.stub_log)
    sys.path.insert(0, str(WORKSPACE.stubs))
    spec = importlib.util.spec_from_file_location("omnivoice_bridge_under_test", WORKSPACE.script)
    bridge = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(bridge)


def tearDownModule():
    WORKSPACE.remove()


class StubEnvironment:
    """Sets QUENLA_STUB_* variables for one case and restores them afterwards."""

    def __init__(self, **values):
        self.values = values
        self.saved = {}

    def __enter__(self):
        for key, value in self.values.items():
            name = "QUENLA_STUB_" + key
            self.saved[name] = os.environ.get(name)
            os.environ[name] = value
        if WORKSPACE.stub_log.exists():
            WORKSPACE.stub_log.unlink()
        return self

    def __exit__(self, *_):
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def payload(**fields):
    values = {"modelID": "omnivoice", "repoID": "k2-fsa/OmniVoice", "text": "Hello there."}
    values.update(fields)
    return bridge.GeneratePayload(**values)


def stub_model():
    import omnivoice
    import torch

    return omnivoice.OmniVoice("k2-fsa/OmniVoice", None, "cpu", torch.float32)


def generate_calls():
    return [call["kwargs"] for call in WORKSPACE.calls() if call["call"] == "generate"]


def decode_reply(reply):
    wav = base64.b64decode(reply["audioBase64"], validate=True)
    samples, rate = sf.read(io.BytesIO(wav), dtype="int16")
    return wav, samples, rate


class GenerateKeywordsTest(unittest.TestCase):
    def test_keywords_follow_what_was_sent(self):
        cases = [
            ({}, {"text": "Hello there."}),
            ({"speed": 1.005}, {"text": "Hello there."}),
            ({"speed": 0.995}, {"text": "Hello there."}),
            ({"speed": 1.02}, {"text": "Hello there.", "speed": 1.02}),
            ({"speed": 0.8}, {"text": "Hello there.", "speed": 0.8}),
            ({"language": ""}, {"text": "Hello there."}),
            ({"language": "English"}, {"text": "Hello there.", "language": "English"}),
            ({"refAudioPath": "", "refText": ""}, {"text": "Hello there."}),
            (
                {"refAudioPath": "/tmp/voice.wav", "refText": "[laughs]  Hi  there "},
                {"text": "Hello there.", "ref_audio": "/tmp/voice.wav", "ref_text": "[laughs]  Hi  there "},
            ),
        ]
        for fields, expected in cases:
            with self.subTest(fields=fields):
                self.assertEqual(bridge._build_generate_kwargs(payload(**fields)), expected)

    def test_rejected_keywords_are_dropped_and_the_call_repeated(self):
        # Python names the first unknown keyword of the call, so a build that knows
        # neither refuses "speed" (sent before "language") first.
        sent = {"speed": 1.25, "language": "English"}
        cases = [
            ("", [["text", "speed", "language"]]),
            ("language", [["text", "speed", "language"], ["text", "speed"]]),
            ("speed", [["text", "speed", "language"], ["text", "language"]]),
            ("language,speed", [["text", "speed", "language"], ["text", "language"], ["text"]]),
        ]
        for refused, expected_calls in cases:
            with self.subTest(refused=refused), StubEnvironment(OMNIVOICE_REJECT=refused):
                kwargs = bridge._build_generate_kwargs(payload(**sent))
                with self.assertLogs("quenla.omnivoice", "INFO") as logs:
                    bridge.logger.info("start")
                    output = bridge._generate_with_retries(stub_model(), kwargs)
                self.assertIsNotNone(output)
                calls = generate_calls()
                self.assertEqual([list(call) for call in calls], expected_calls)
                dropped = [next(iter(set(a) - set(b))) for a, b in zip(expected_calls, expected_calls[1:])]
                self.assertEqual(
                    logs.output[1:],
                    ["WARNING:quenla.omnivoice:OmniVoice rejected kwarg %s; retrying without it" % name for name in dropped],
                )

    def test_language_is_dropped_first_when_the_refusal_names_both(self):
        class Model:
            def __init__(self):
                self.calls = []

            def generate(self, **kwargs):
                self.calls.append(sorted(kwargs))
                if len(self.calls) == 1:
                    raise TypeError("unexpected keyword argument 'speed' (and 'language')")
                return np.ones(4, dtype=np.float32)

        model = Model()
        bridge._generate_with_retries(model, bridge._build_generate_kwargs(payload(language="German", speed=0.8)))
        self.assertEqual(model.calls, [["language", "speed", "text"], ["speed", "text"]])

    def test_other_refusals_are_raised(self):
        class ModelWith:
            def __init__(self, error):
                self.error = error
                self.calls = 0

            def generate(self, **_):
                self.calls += 1
                raise self.error

        cases = [
            # A keyword that is not one of the optional two.
            TypeError("generate() got an unexpected keyword argument 'ref_audio'"),
            # A type error of another kind that happens to name an optional keyword.
            TypeError("'speed' must be a float, not str"),
            ValueError("unexpected keyword argument 'language'"),
        ]
        for error in cases:
            with self.subTest(error=error):
                model = ModelWith(error)
                kwargs = bridge._build_generate_kwargs(payload(language="English", speed=1.25, refAudioPath="/a.wav"))
                with self.assertRaises(type(error)):
                    bridge._generate_with_retries(model, kwargs)
                self.assertEqual(model.calls, 1)


class GenerateReplyTest(unittest.TestCase):
    def run_generation(self, **fields):
        bridge.MODELS.clear()
        bridge.MODELS["k2-fsa/OmniVoice"] = stub_model()
        return bridge._run_generate_sync(payload(**fields))

    def test_loud_output_is_scaled_down_whole_and_quiet_output_is_kept(self):
        positions = np.arange(6000, dtype=np.float64)
        unit = np.sin(2.0 * np.pi * 220.0 * positions / 24000)
        unit /= np.max(np.abs(unit))
        for peak, scale in [(2.0, 1.0), (1.0, 1.0), (0.9, 0.9), (0.25, 0.25)]:
            with self.subTest(peak=peak), StubEnvironment(OMNIVOICE_PEAK=str(peak)):
                _, samples, _ = decode_reply(self.run_generation())
                # Clipping would flatten the loud sine; scaling keeps its shape.
                error = np.max(np.abs(samples / 32767.0 - unit * scale))
                self.assertLess(error, 3 / 32767.0)

    def test_rate_comes_from_the_model_or_falls_back_to_24000(self):
        cases = [
            ({"OMNIVOICE_SAMPLE_RATE": "16000"}, 16000),
            ({"OMNIVOICE_SAMPLE_RATE": "none", "OMNIVOICE_SAMPLING_RATE": "22050"}, 22050),
            ({"OMNIVOICE_SAMPLE_RATE": "0", "OMNIVOICE_SAMPLING_RATE": "22050"}, 22050),
            ({"OMNIVOICE_SAMPLE_RATE": "none"}, 24000),
            ({"OMNIVOICE_SAMPLE_RATE": "0"}, 24000),
        ]
        for stub, expected in cases:
            with self.subTest(stub=stub), StubEnvironment(**stub):
                reply = self.run_generation()
                wav, _, header_rate = decode_reply(reply)
                self.assertEqual(reply["sampleRate"], expected)
                self.assertEqual(header_rate, expected)

    def test_reply_is_a_canonical_16_bit_wav(self):
        with StubEnvironment(OMNIVOICE_SECONDS="0.1"):
            reply = self.run_generation(refAudioPath="/tmp/voice.wav")
        wav, samples, _ = decode_reply(reply)
        self.assertEqual(wav[:4], b"RIFF")
        self.assertEqual(wav[8:16], b"WAVEfmt ")
        self.assertEqual(wav[36:40], b"data")
        self.assertEqual(int.from_bytes(wav[40:44], "little"), len(wav) - 44)
        self.assertEqual(int.from_bytes(wav[22:24], "little"), 1)  # mono
        self.assertEqual(int.from_bytes(wav[34:36], "little"), 16)
        self.assertEqual(len(samples), 2400)
        self.assertEqual(
            {key: reply[key] for key in ("sampleRate", "voiceLabel", "modelName")},
            {"sampleRate": 24000, "voiceLabel": "Voice Sample", "modelName": "k2-fsa/OmniVoice"},
        )
        self.assertEqual(self.run_generation(refAudioPath="")["voiceLabel"], "Default")

    def test_output_shapes(self):
        cases = [("tensor", 6000), ("numpy", 6000), ("list", 6000)]
        for kind, length in cases:
            with self.subTest(kind=kind), StubEnvironment(OMNIVOICE_OUTPUT=kind):
                _, samples, _ = decode_reply(self.run_generation())
                self.assertEqual(samples.shape, (length,))
        for kind in ("empty", "emptylist"):
            with self.subTest(kind=kind), StubEnvironment(OMNIVOICE_OUTPUT=kind):
                with self.assertRaises(bridge.HTTPException) as raised:
                    self.run_generation()
                self.assertEqual((raised.exception.status_code, raised.exception.detail), (400, "OmniVoice returned no audio."))

    def test_half_precision_tensor_on_a_device_is_brought_to_the_cpu(self):
        import torch

        tensor = torch.Tensor(np.array([[0.5, -0.25]], dtype=np.float16), "mps")
        audio = bridge._audio_to_numpy(tensor)
        self.assertEqual(audio.dtype, np.float32)
        self.assertEqual(audio.tolist(), [0.5, -0.25])

    def test_device_caches_are_cleared_after_every_generation(self):
        bridge.MODELS.clear()
        bridge.MODELS["k2-fsa/OmniVoice"] = stub_model()
        saved = bridge.DEVICE
        bridge.DEVICE = "mps"
        try:
            with StubEnvironment(OMNIVOICE_FAIL="boom"):
                with self.assertRaises(RuntimeError):
                    bridge._run_generate_sync(payload())
                failed = [call for call in WORKSPACE.calls() if call["call"] == "empty_cache"]
            with StubEnvironment():
                bridge._run_generate_sync(payload())
                succeeded = [call for call in WORKSPACE.calls() if call["call"] == "empty_cache"]
        finally:
            bridge.DEVICE = saved
        self.assertEqual(failed, [{"call": "empty_cache", "device": "mps"}])
        self.assertEqual(succeeded, [{"call": "empty_cache", "device": "mps"}])


DEVICE_PROBE = """
import importlib.util, json, sys
spec = importlib.util.spec_from_file_location("bridge", sys.argv[1])
bridge = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bridge)
bridge._ensure_model("k2-fsa/OmniVoice", "omnivoice")
print(json.dumps(bridge.DEVICE))
"""


class ResidentModelTest(unittest.TestCase):
    def test_a_new_repository_replaces_the_loaded_model(self):
        bridge.MODELS.clear()
        for repo_id in ("first/Model", "second/Model"):
            WORKSPACE.add_snapshot(repo_id)
        with StubEnvironment():
            first = bridge._ensure_model("first/Model", "omnivoice")
            self.assertIs(bridge._ensure_model("first/Model", "omnivoice"), first)
            bridge._ensure_model("second/Model", "omnivoice")
            loads = [call["repo"] for call in WORKSPACE.calls() if call["call"] == "from_pretrained"]
        self.assertEqual(list(bridge.MODELS), ["second/Model"])
        self.assertEqual(loads, ["first/Model", "second/Model"])


class DeviceChoiceTest(unittest.TestCase):
    def test_device_and_number_format(self):
        WORKSPACE.add_snapshot("k2-fsa/OmniVoice")
        cases = [
            ({}, "cpu", "float32"),
            ({"QUENLA_STUB_TORCH_CUDA": "1"}, "cuda", "float16"),
            ({"QUENLA_STUB_TORCH_MPS": "1"}, "mps", "float16"),
            ({"QUENLA_STUB_TORCH_MPS": "1", "QUENLA_STUB_TORCH_CUDA": "1"}, "mps", "float16"),
            ({"QUENLA_STUB_TORCH_MPS": "1", "QUENLA_TORCH_DEVICE": "cpu"}, "cpu", "float32"),
            ({"QUENLA_STUB_TORCH_CUDA": "1", "QUENLA_TORCH_DEVICE": ""}, "cuda", "float16"),
            ({"QUENLA_TORCH_DEVICE": "cuda:1"}, "cuda:1", "float16"),
        ]
        for environment, device, number_format in cases:
            with self.subTest(environment=environment):
                if WORKSPACE.stub_log.exists():
                    WORKSPACE.stub_log.unlink()
                result = subprocess.run(
                    [bridge_fixture.PYTHON, "-c", DEVICE_PROBE, str(WORKSPACE.script)],
                    env=WORKSPACE.environment(**environment),
                    capture_output=True,
                    text=True,
                    timeout=60,
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json.loads(result.stdout.splitlines()[-1]), device)
                self.assertIn("OmniVoice device selected: " + device, result.stderr)
                loads = [call for call in WORKSPACE.calls() if call["call"] == "from_pretrained"]
                self.assertEqual([(c["device_map"], c["dtype"]) for c in loads], [(device, number_format)])



GIB = 1024 ** 3
MIB = 1024 ** 2


class DownloadMonitorTest(unittest.TestCase):
    def setUp(self):
        self.now = 100.0
        patcher = mock.patch.object(bridge.time, "monotonic", lambda: self.now)
        patcher.start()
        self.addCleanup(patcher.stop)
        self.repo = "monitor/Case%d" % id(self)
        self.blobs = bridge._repo_cache_path(self.repo) / "blobs"
        self.blobs.mkdir(parents=True)

    def grow(self, name, size):
        # Sparse files: the sizes count, the disk stays empty.
        with open(self.blobs / name, "ab") as handle:
            handle.truncate(size)

    def tick(self, monitor, at):
        self.now = at
        monitor.tick()
        with bridge._download_lock:
            return dict(bridge._download_progress.get(self.repo) or {})

    def test_percent_is_capped_and_speed_follows_growth(self):
        total = 10 * GIB
        bridge._set_progress(self.repo, {"status": "downloading", "percent": 0, "message": "Downloading 10.00 GB..."})
        monitor = bridge._DownloadMonitor(self.repo, total)
        self.assertEqual(self.tick(monitor, 100.5)["message"], "Downloading 10.00 GB...")  # no bytes yet
        self.grow("a.incomplete", 2 * MIB)
        first = self.tick(monitor, 101.0)
        self.assertEqual(
            first,
            {"status": "downloading", "percent": 0, "message": "0.00 / 10.00 GB (0%)", "speedMBps": None,
             "downloadedBytes": 2 * MIB, "totalBytes": total},
        )
        self.grow("a.incomplete", 4 * MIB)
        self.assertEqual(self.tick(monitor, 101.5)["speedMBps"], 4.0)
        self.assertEqual(self.tick(monitor, 104.4)["speedMBps"], 4.0)  # 2.9 s without growth
        self.assertIsNone(self.tick(monitor, 104.6)["speedMBps"])  # 3.1 s without growth
        self.grow("b", int(2.5 * GIB))
        self.grow("a.incomplete", int(2.5 * GIB))
        (self.blobs / "nested").mkdir()
        with open(self.blobs / "nested" / "c", "ab") as handle:
            handle.truncate(50 * GIB)
        os.symlink(self.blobs / "b", self.blobs / "link")
        halfway = self.tick(monitor, 105.6)
        self.assertEqual((halfway["percent"], halfway["downloadedBytes"]), (50, 5 * GIB))
        self.assertEqual(halfway["message"], "5.00 / 10.00 GB (50%)")
        self.grow("b", 9 * GIB)
        over = self.tick(monitor, 106.6)
        self.assertEqual(
            (over["percent"], over["downloadedBytes"], over["message"]), (99, total, "10.00 / 10.00 GB (99%)")
        )
        monitor.stop_event.set()
        bridge._set_progress(self.repo, {"status": "complete", "percent": 100, "message": "Download complete"})
        self.grow("b", 10 * GIB)
        self.assertEqual(self.tick(monitor, 107.6)["status"], "complete")

    def test_unknown_total_reports_downloaded_bytes(self):
        monitor = bridge._DownloadMonitor(self.repo, 0)
        self.grow("a", 3 * GIB)
        self.assertEqual(
            self.tick(monitor, 101.0),
            {"status": "downloading", "percent": 0, "message": "3.00 GB downloaded", "speedMBps": None,
             "downloadedBytes": 3 * GIB, "totalBytes": None},
        )

    def test_downloaded_test_of_the_cache(self):
        repo_id = "cache/Probe"
        self.assertFalse(bridge._is_downloaded(repo_id))
        repo = WORKSPACE.add_snapshot(repo_id, {"config.json": b"{}", "model.bin": b"x"})
        self.assertTrue(bridge._is_downloaded(repo_id))
        (repo / "blobs" / "late.incomplete").write_bytes(b"")
        self.assertFalse(bridge._is_downloaded(repo_id))
        (repo / "blobs" / "late.incomplete").unlink()
        (repo / "blobs" / "blob-model.bin").unlink()  # a snapshot link whose blob is gone
        self.assertFalse(bridge._is_downloaded(repo_id))


if __name__ == "__main__":
    unittest.main()
