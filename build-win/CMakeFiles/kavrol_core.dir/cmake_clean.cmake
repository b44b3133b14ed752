file(REMOVE_RECURSE
  "CMakeFiles/kavrol_core.dir/formats/tajima.cpp.obj"
  "CMakeFiles/kavrol_core.dir/formats/tajima.cpp.obj.d"
  "CMakeFiles/kavrol_core.dir/preview/file_system_win32.cpp.obj"
  "CMakeFiles/kavrol_core.dir/preview/file_system_win32.cpp.obj.d"
  "CMakeFiles/kavrol_core.dir/preview/format_tables.cpp.obj"
  "CMakeFiles/kavrol_core.dir/preview/format_tables.cpp.obj.d"
  "CMakeFiles/kavrol_core.dir/preview/pipeline.cpp.obj"
  "CMakeFiles/kavrol_core.dir/preview/pipeline.cpp.obj.d"
  "CMakeFiles/kavrol_core.dir/preview/rasterizer.cpp.obj"
  "CMakeFiles/kavrol_core.dir/preview/rasterizer.cpp.obj.d"
  "CMakeFiles/kavrol_core.dir/preview/renderer.cpp.obj"
  "CMakeFiles/kavrol_core.dir/preview/renderer.cpp.obj.d"
  "CMakeFiles/kavrol_core.dir/preview/stitch_file.cpp.obj"
  "CMakeFiles/kavrol_core.dir/preview/stitch_file.cpp.obj.d"
  "CMakeFiles/kavrol_core.dir/preview/thread_colours.cpp.obj"
  "CMakeFiles/kavrol_core.dir/preview/thread_colours.cpp.obj.d"
  "libkavrol_core.a"
  "libkavrol_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kavrol_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
