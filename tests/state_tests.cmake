# Presets, programs and state persistence tests.
