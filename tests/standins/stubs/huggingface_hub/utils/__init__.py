from huggingface_hub import HfHubHTTPError

__all__ = ["HfHubHTTPError"]
