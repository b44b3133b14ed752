# Empty dependencies file for kavrol_core.
# This may be replaced when dependencies are built.
