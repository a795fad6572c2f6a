"""The packaging tools: signing, the release bundle and the guide's file association recipe."""
