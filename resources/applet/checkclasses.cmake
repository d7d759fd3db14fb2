# cmake -DCLASS_DIR=<dir> -DEXPECTED=<A,B,...> -P checkclasses.cmake
# Fails unless javac produced exactly the class files <name>.class named in EXPECTED:
# the export copies only those, so a nested, anonymous or extra class would be missing.
string(REPLACE "," ";" expected "${EXPECTED}")
list(TRANSFORM expected APPEND ".class")
file(GLOB found RELATIVE "${CLASS_DIR}" "${CLASS_DIR}/*.class")
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  list(JOIN expected ", " expected_text)
  list(JOIN found ", " found_text)
  message(FATAL_ERROR "The applet must compile to exactly ${expected_text}, but javac produced "
                      "${found_text}. Nested and anonymous classes become class files of their own.")
endif()
