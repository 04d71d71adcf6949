// The forms of the item pages: each builds the widgets of one notebook page, named as its
// presenter names the controls. The forms hold no rule; ItemPages (item_pages.h) binds them.
#pragma once

class QWidget;

namespace qv::editor {

QWidget* MakeDevicePageForm();
QWidget* MakeMemoryPageForm();
QWidget* MakeMemoryBlockPageForm();
QWidget* MakeTriggerPageForm();
QWidget* MakeTriggerItemPageForm();
QWidget* MakeClutchEventPageForm();
QWidget* MakeMeasurementPageForm();
QWidget* MakeSignalGroupPageForm();
QWidget* MakeSignalGroupItemPageForm();
QWidget* MakeAnalogInPageForm();
QWidget* MakeDigitalInPageForm();
QWidget* MakeSerialInPageForm();
QWidget* MakeSerialInItemPageForm();
QWidget* MakeGPSPageForm();
QWidget* MakeGPSItemPageForm();
QWidget* MakeLogicInItemPageForm();
QWidget* MakeAnalogOutPageForm();
QWidget* MakePortOutPageForm();
QWidget* MakeDigitalOutPageForm();
QWidget* MakeLogicOutPageForm();
QWidget* MakeDisplayPageForm();
QWidget* MakeDisplayItemPageForm();
QWidget* MakeCalcItemPageForm();

}  // namespace qv::editor
