file(REMOVE_RECURSE
  "libkavrol_core.a"
)
