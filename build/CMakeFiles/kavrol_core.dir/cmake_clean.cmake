file(REMOVE_RECURSE
  "CMakeFiles/kavrol_core.dir/formats/tajima.cpp.o"
  "CMakeFiles/kavrol_core.dir/formats/tajima.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/file_system_posix.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/file_system_posix.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/format_tables.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/format_tables.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/menu_text.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/menu_text.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/pipeline.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/pipeline.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/rasterizer.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/rasterizer.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/renderer.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/renderer.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/settings.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/settings.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/stitch_file.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/stitch_file.cpp.o.d"
  "CMakeFiles/kavrol_core.dir/preview/thread_colours.cpp.o"
  "CMakeFiles/kavrol_core.dir/preview/thread_colours.cpp.o.d"
  "libkavrol_core.a"
  "libkavrol_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kavrol_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
