"""Stand-in for the model-hub client: repo_info and snapshot_download over the hub's
HTTP API at HF_ENDPOINT, with the on-disk cache layout of the real client
($HF_HOME/hub/models--owner--name/{blobs,snapshots,refs})."""

import fnmatch
import json
import os
import urllib.error
import urllib.parse
import urllib.request
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

__version__ = "0.34.4"

_CHUNK = 64 * 1024


class HfHubHTTPError(Exception):
    def __init__(self, message, status=None):
        super().__init__(message)
        self.status = status


class LocalEntryNotFoundError(Exception):
    pass


class RepoSibling:
    def __init__(self, rfilename, size=None):
        self.rfilename = rfilename
        self.size = size


class ModelInfo:
    def __init__(self, data):
        self.id = data.get("id")
        self.sha = data.get("sha")
        self.siblings = [RepoSibling(s["rfilename"], s.get("size")) for s in data.get("siblings", [])]


def _endpoint():
    return (os.environ.get("HF_ENDPOINT") or "https://huggingface.co").rstrip("/")


def _headers():
    headers = {"User-Agent": "huggingface_hub/" + __version__}
    token = os.environ.get("HF_TOKEN") or os.environ.get("HUGGING_FACE_HUB_TOKEN")
    if token:
        headers["Authorization"] = "Bearer " + token.strip()
    return headers


def _open(url, extra_headers=None):
    request = urllib.request.Request(url, headers={**_headers(), **(extra_headers or {})})
    try:
        return urllib.request.urlopen(request, timeout=30)
    except urllib.error.HTTPError as error:
        kind = "Client Error" if error.code < 500 else "Server Error"
        raise HfHubHTTPError(f"{error.code} {kind}: {error.reason} for url: {url}", error.code) from None


def _hub_home():
    home = os.environ.get("HF_HOME") or os.path.expanduser("~/.cache/huggingface")
    return Path(home) / "hub"


class HfApi:
    def repo_info(self, repo_id, revision=None, files_metadata=False, **_):
        url = f"{_endpoint()}/api/models/{repo_id}"
        if revision:
            url += "/revision/" + urllib.parse.quote(revision, safe="")
        if files_metadata:
            url += "?blobs=true"
        with _open(url) as reply:
            return ModelInfo(json.loads(reply.read().decode("utf-8")))

    model_info = repo_info


def _fetch_file(repo_id, revision, filename, repo_folder, snapshot):
    target = snapshot / filename
    if target.is_file():
        return
    url = f"{_endpoint()}/{repo_id}/resolve/{revision}/{urllib.parse.quote(filename)}"
    with _open(url, {"Accept-Encoding": "identity"}) as head:
        etag = (head.headers.get("ETag") or "").strip('"').removeprefix("W/").strip('"')
        expected = head.headers.get("Content-Length")
        blobs = repo_folder / "blobs"
        blobs.mkdir(parents=True, exist_ok=True)
        blob = blobs / (etag or filename.replace("/", "_"))
        partial = Path(str(blob) + ".incomplete")
        if not blob.is_file():
            resume = partial.stat().st_size if partial.exists() else 0
            reply = head
            if resume:
                head.close()
                reply = _open(url, {"Accept-Encoding": "identity", "Range": f"bytes={resume}-"})
                if reply.status == 206:
                    # "bytes A-B/TOTAL": the finished file must hold TOTAL bytes.
                    expected = (reply.headers.get("Content-Range") or "").rpartition("/")[2] or None
                else:
                    resume = 0
                    expected = reply.headers.get("Content-Length")
            with open(partial, "ab" if resume else "wb") as handle:
                while True:
                    try:
                        chunk = reply.read(_CHUNK)
                    except Exception as error:
                        raise HfHubHTTPError(f"Connection broken while downloading {filename}: {error}") from None
                    if not chunk:
                        break
                    handle.write(chunk)
            if reply is not head:
                reply.close()
            got = partial.stat().st_size
            if expected is not None and got != int(expected):
                raise OSError(
                    f"Consistency check failed: file should be of size {expected} but has size {got} "
                    f"({filename}). Try again."
                )
            os.replace(partial, blob)
    target.parent.mkdir(parents=True, exist_ok=True)
    if target.is_symlink():
        target.unlink()
    os.symlink(os.path.relpath(blob, target.parent), target)


def _matches(name, allow_patterns):
    if allow_patterns is None:
        return True
    if isinstance(allow_patterns, str):
        allow_patterns = [allow_patterns]
    return any(fnmatch.fnmatch(name, pattern) for pattern in allow_patterns)


def _local_snapshot(repo_folder, revision):
    wanted = revision or "main"
    ref = repo_folder / "refs" / wanted
    sha = ref.read_text().strip() if ref.is_file() else wanted
    snapshot = repo_folder / "snapshots" / sha
    if not snapshot.is_dir():
        raise LocalEntryNotFoundError(
            "Cannot find an appropriate cached snapshot folder for the specified revision on the local disk."
        )
    return str(snapshot)


def snapshot_download(repo_id, revision=None, allow_patterns=None, local_files_only=False, max_workers=8, **_):
    repo_folder = _hub_home() / ("models--" + repo_id.replace("/", "--"))
    if local_files_only:
        return _local_snapshot(repo_folder, revision)
    info = HfApi().repo_info(repo_id, revision=revision)
    sha = info.sha or revision or "main"
    snapshot = repo_folder / "snapshots" / sha
    snapshot.mkdir(parents=True, exist_ok=True)
    (repo_folder / "refs").mkdir(parents=True, exist_ok=True)
    (repo_folder / "refs" / (revision or "main")).write_text(sha)
    names = [sibling.rfilename for sibling in info.siblings if _matches(sibling.rfilename, allow_patterns)]
    with ThreadPoolExecutor(max_workers=max(1, max_workers)) as pool:
        for future in [pool.submit(_fetch_file, repo_id, sha, name, repo_folder, snapshot) for name in names]:
            future.result()
    return str(snapshot)


__all__ = ["HfApi", "HfHubHTTPError", "LocalEntryNotFoundError", "snapshot_download"]
