"""The OmniVoice server program as the application meets it: launched as its own
process, spoken to over loopback HTTP, downloading from a loopback model hub."""

import base64
import json
import secrets
import unittest

import bridge_fixture

TOKEN = secrets.token_hex(32)
AUTH = {"X-Quenla-Bridge-Token": TOKEN}
GENERATE = {"modelID": "omnivoice", "repoID": "k2-fsa/OmniVoice", "text": "Hello."}
INSTALL = {"modelID": "omnivoice", "repoID": "k2-fsa/OmniVoice"}


class GuardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = bridge_fixture.Workspace()
        cls.workspace.add_snapshot("k2-fsa/OmniVoice")
        # Nothing listens on the discard port: a download fails at once, offline.
        cls.server = bridge_fixture.Server(cls.workspace, QUENLA_BRIDGE_TOKEN=TOKEN, HF_ENDPOINT="http://127.0.0.1:9")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.workspace.remove()

    def test_health_names_this_installation_and_version(self):
        status, content_type, body = self.server.request("GET", "/health")
        self.assertEqual((status, content_type), (200, "application/json"))
        reply = json.loads(body)
        self.assertIsInstance(reply.pop("loadedModels"), list)
        self.assertEqual(
            reply,
            {
                "ok": True,
                "runtimeVersion": None,
                "instanceID": self.workspace.namespace,
                "bridgeScriptVersion": bridge_fixture.SCRIPT_VERSION,
            },
        )

    def test_browser_host_and_token_guards(self):
        port = str(self.server.port)
        cases = [
            # Browser headers are refused first, on every endpoint, with or without a token.
            ("GET", "/health", None, {"Origin": "https://x.test"}, 403, b"Forbidden"),
            ("GET", "/health", None, {"Sec-Fetch-Site": "none"}, 403, b"Forbidden"),
            ("GET", "/health", None, {"sec-fetch-mode": "cors"}, 403, b"Forbidden"),
            ("POST", "/generate", GENERATE, {**AUTH, "Origin": "null"}, 403, b"Forbidden"),
            ("POST", "/install", INSTALL, {**AUTH, "Sec-Fetch-Dest": "empty"}, 403, b"Forbidden"),
            # A page that points its own name at 127.0.0.1 still sends that name.
            ("GET", "/health", None, {"Host": "evil.test"}, 400, b"Invalid host header"),
            ("GET", "/health", None, {"Host": "evil.test:" + port}, 400, b"Invalid host header"),
            ("POST", "/generate", GENERATE, {**AUTH, "Host": "127.0.0.1.evil.test"}, 400, b"Invalid host header"),
            ("GET", "/health", None, {"Host": "localhost:" + port}, 200, None),
            # Only the process that launched the server knows the token.
            ("POST", "/generate", GENERATE, {}, 401, b"Unauthorized"),
            ("POST", "/generate", GENERATE, {"X-Quenla-Bridge-Token": TOKEN[:-1]}, 401, b"Unauthorized"),
            ("POST", "/generate", GENERATE, {"X-Quenla-Bridge-Token": ""}, 401, b"Unauthorized"),
            ("POST", "/install", INSTALL, {}, 401, b"Unauthorized"),
            ("POST", "/remove", INSTALL, {}, 401, b"Unauthorized"),
            ("HEAD", "/health", None, {}, 401, b""),
            ("GET", "/docs", None, {}, 401, b"Unauthorized"),
            ("GET", "/openapi.json", None, {}, 401, b"Unauthorized"),
            # The token opens the endpoints; the request models still apply.
            ("POST", "/generate", {"modelID": "omnivoice", "repoID": "k2-fsa/OmniVoice"}, AUTH, 422, None),
        ]
        for method, path, body, headers, status, text in cases:
            with self.subTest(method=method, path=path, headers=headers):
                got_status, content_type, got_body = self.server.request(method, path, body, headers)
                self.assertEqual(got_status, status)
                if text is not None:
                    self.assertEqual(got_body, text)
                    if status in (401, 403):
                        self.assertEqual(content_type, "text/plain")

    def test_generate_with_the_token(self):
        status, _, body = self.server.request("POST", "/generate", {**GENERATE, "language": "English"}, AUTH)
        self.assertEqual(status, 200, body)
        reply = json.loads(body)
        self.assertEqual(sorted(reply), ["audioBase64", "modelName", "sampleRate", "voiceLabel"])
        wav = base64.b64decode(reply["audioBase64"], validate=True)
        self.assertEqual((wav[:4], wav[36:40], reply["sampleRate"]), (b"RIFF", b"data", 24000))
        status, _, body = self.server.request("GET", "/health")
        self.assertEqual(json.loads(body)["loadedModels"], ["k2-fsa/OmniVoice"])

    def test_a_failing_model_gives_500_with_its_text(self):
        status, _, body = self.server.request("POST", "/generate", {**GENERATE, "repoID": "missing/Repo"}, AUTH)
        self.assertEqual(status, 500)
        self.assertIn("detail", json.loads(body))
        self.assertIn("OmniVoice generation failed", self.server.output())


class NoTokenTest(unittest.TestCase):
    def test_a_server_started_without_a_token_answers_only_health(self):
        workspace = bridge_fixture.Workspace()
        server = bridge_fixture.Server(workspace)
        try:
            self.assertEqual(server.request("GET", "/health")[0], 200)
            for headers in ({}, {"X-Quenla-Bridge-Token": ""}, AUTH):
                with self.subTest(headers=headers):
                    self.assertEqual(server.request("POST", "/generate", GENERATE, headers)[:3:2], (401, b"Unauthorized"))
        finally:
            server.stop()
            workspace.remove()


class BrokenPackageTest(unittest.TestCase):
    def test_health_still_answers_when_omnivoice_cannot_be_imported(self):
        import shutil

        workspace = bridge_fixture.Workspace()
        self.addCleanup(workspace.remove)
        shutil.rmtree(workspace.stubs / "omnivoice")
        workspace.add_snapshot("k2-fsa/OmniVoice")
        server = bridge_fixture.Server(workspace, QUENLA_BRIDGE_TOKEN=TOKEN, HF_ENDPOINT="http://127.0.0.1:9")
        self.addCleanup(server.stop)
        self.assertEqual(server.request("GET", "/health")[0], 200)
        status, _, body = server.request("POST", "/generate", GENERATE, AUTH)
        self.assertEqual((status, json.loads(body)), (500, {"detail": "No module named 'omnivoice'"}))


def read_stream(server, payload):
    status, content_type, body = server.request("POST", "/install", payload, AUTH, timeout=120)
    lines = [json.loads(line) for line in body.decode("utf-8").splitlines() if line.strip()]
    return status, content_type, lines


class InstallStreamTest(unittest.TestCase):
    """One server per case, each with its own hub switches."""

    def install(self, *hub_arguments, files="model.safetensors:2500000,config.json:1000"):
        workspace = bridge_fixture.Workspace()
        self.addCleanup(workspace.remove)
        hub = bridge_fixture.StandIn(
            bridge_fixture.STANDINS / "hub.py", "--synthetic", "k2-fsa/OmniVoice=" + files, *hub_arguments
        )
        self.addCleanup(hub.stop)
        server = bridge_fixture.Server(
            workspace, QUENLA_BRIDGE_TOKEN=TOKEN, HF_ENDPOINT="http://127.0.0.1:%d" % hub.port
        )
        self.addCleanup(server.stop)
        status, content_type, lines = read_stream(server, INSTALL)
        self.assertEqual((status, content_type), (200, "application/x-ndjson"))
        return workspace, server, lines

    def test_known_total_streams_capped_percentages_then_complete(self):
        workspace, server, lines = self.install("--rate", "800000")
        downloading = [line for line in lines if line["status"] == "downloading" and line["downloadedBytes"]]
        self.assertGreaterEqual(len(downloading), 2, lines)
        self.assertEqual(lines[-1], {"status": "complete", "percent": 100, "message": "Download complete"})
        for line in downloading:
            self.assertEqual(line["totalBytes"], 2501000)
            self.assertLessEqual(line["percent"], 99)
            self.assertLessEqual(line["downloadedBytes"], 2501000)
            self.assertEqual(line["percent"], min(int(line["downloadedBytes"] / 2501000 * 100), 99))
            self.assertRegex(line["message"], r"^\d+\.\d\d / 0\.00 GB \(\d+%\)$")
        percents = [line["percent"] for line in downloading]
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(any(line["speedMBps"] for line in downloading[1:]), downloading)
        repo = workspace.hf_home / "hub" / "models--k2-fsa--OmniVoice"
        (snapshot,) = (repo / "snapshots").iterdir()
        self.assertEqual(sorted(p.name for p in snapshot.iterdir()), ["config.json", "model.safetensors"])
        self.assertIn("/install requested model_id=omnivoice repo_id=k2-fsa/OmniVoice", server.output())

        # An install of a finished repository still runs the download and completes.
        status, _, again = read_stream(server, INSTALL)
        self.assertEqual(again[-1]["status"], "complete")

    def test_unknown_total_reports_bytes_without_percent(self):
        _, _, lines = self.install("--rate", "800000", "--no-sizes")
        downloading = [line for line in lines if line["status"] == "downloading"]
        self.assertTrue(downloading, lines)
        for line in downloading:
            if not line["downloadedBytes"]:
                self.assertEqual(line["message"], "Downloading...")
            self.assertEqual((line["percent"], line["totalBytes"]), (0, None))
            if line["downloadedBytes"]:
                self.assertRegex(line["message"], r"^\d+\.\d\d GB downloaded$")
        self.assertEqual(lines[-1]["status"], "complete")

    def test_failures_end_the_stream_with_an_error_line(self):
        cases = [
            (("--status", "401"), "401 Client Error"),
            (("--cut-at", "100000"), "Consistency check failed"),
        ]
        for arguments, text in cases:
            with self.subTest(arguments=arguments):
                _, _, lines = self.install(*arguments)
                self.assertEqual(lines[-1]["status"], "error")
                self.assertEqual(lines[-1]["percent"], 0)
                self.assertIn(text, lines[-1]["message"])
                self.assertNotIn("complete", [line["status"] for line in lines])



class VenvRoadTest(unittest.TestCase):
    """The road the application takes: a venv of Debian's interpreter, the pinned
    packages from a loopback index, the validation program, then the server."""

    def test_pinned_packages_install_validate_and_serve(self):
        import subprocess

        workspace = bridge_fixture.Workspace()
        self.addCleanup(workspace.remove)
        tree = workspace.root / "index"
        bridge_fixture.build_package_index.build(tree, bridge_fixture.build_package_index.DEFAULT_REQUIREMENTS)
        index = subprocess.Popen(
            [bridge_fixture.PYTHON, "-u", "-m", "http.server", "--bind", "127.0.0.1", "0", "--directory", str(tree)],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        self.addCleanup(index.stdout.close)
        self.addCleanup(index.wait)
        self.addCleanup(index.terminate)
        port = int(index.stdout.readline().split(" port ")[1].split()[0])
        url = "http://127.0.0.1:%d/simple" % port
        venv = workspace.root / "venv"
        python = str(venv / "bin" / "python")
        env = {k: v for k, v in workspace.environment().items() if k not in ("PYTHONPATH",)}
        env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"

        def run(*arguments):
            result = subprocess.run(arguments, env=env, capture_output=True, text=True, timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            return result.stdout

        run(bridge_fixture.PYTHON, "-m", "venv", str(venv))
        run(python, "-m", "pip", "install", "--no-input", "--index-url", url, "--upgrade", "pip", "setuptools", "wheel")
        run(python, "-m", "pip", "install", "--no-input", "--index-url", url, "--upgrade",
            *bridge_fixture.build_package_index.DEFAULT_REQUIREMENTS)
        validation = "\n".join(
            ["import fastapi", "import soundfile", "import uvicorn", "import torch", "import omnivoice",
             'print("omnivoice-runtime-ok")']
        )
        self.assertIn("omnivoice-runtime-ok", run(python, "-c", validation))

        launch = dict(env, QUENLA_BRIDGE_TOKEN=TOKEN, HF_ENDPOINT="http://127.0.0.1:9")
        server = bridge_fixture.Server(workspace, python=python, environment=launch)
        self.addCleanup(server.stop)
        status, _, body = server.request("GET", "/health")
        self.assertEqual(status, 200)
        reply = json.loads(body)
        self.assertEqual((reply["runtimeVersion"], reply["instanceID"]), ("0.1.4", workspace.namespace))
        workspace.add_snapshot("k2-fsa/OmniVoice")
        status, _, body = server.request("POST", "/generate", GENERATE, AUTH)
        self.assertEqual(status, 200, body)


if __name__ == "__main__":
    unittest.main()
