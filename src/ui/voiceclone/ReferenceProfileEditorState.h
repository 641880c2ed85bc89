#pragma once

// The editor state lives with the voice samples, where the window model reaches it.
#include "voices/ReferenceProfileEditorState.h"
