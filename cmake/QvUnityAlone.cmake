# The sources of the libraries and programs that a unity build (QV_UNITY_BUILD, and the stand-alone
# fuzz projects) compiles alone, as paths from the source root: each has a name of its own (in an
# anonymous namespace or static) that another source of a target it is compiled into also has.
set(QV_UNITY_ALONE
    chartwin/analysis/driving_tests.cpp
    chartwin/analysis/range_export.cpp
    deviceops/readout/logger_measurements.cpp
    deviceops/readout/memory_description.cpp
    devman/link/identity_exchange.cpp
    editor/catalog/qt/catalog_form.cpp
    editor/pages/qt/page_forms.cpp
    model/calc/calc_rules.cpp
    model/document/node_captions.cpp
    model/settings/settings.cpp
    tool/field_line.cpp
    tool/text_file_source.cpp
)

# The static libraries whose sources all stay apart: the test support library is linked member by
# member (each program takes the simulated devices and fixtures it uses, with the libraries those
# need), which batches of its sources would tie together.
set(QV_UNITY_SEPARATE_TARGETS testing)
