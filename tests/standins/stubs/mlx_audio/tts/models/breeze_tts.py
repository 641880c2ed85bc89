"""Stub of the Breeze TTS model module: only its presence is checked."""
