# The sources that the unity builds of the stand-alone fuzz projects compile alone, as paths from the
# source root: each has a name of its own (in an anonymous namespace or static) that another source of
# a target it is compiled into also has.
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

