"""The build's resources and the scripts that check and make them, importable for their tests."""
