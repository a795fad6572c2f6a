"""No heap allocation of the launcher's own in a whole run."""
