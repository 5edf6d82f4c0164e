# Sample data of the sample device family, read by the device-dependent
# library's build: the model numbers a device of the family reports in its
# status answer, and the model names its option units report.
set(ZEMRA_DD_MODEL_1 "ZC3100" CACHE STRING "First model number of the family")
set(ZEMRA_DD_MODEL_2 "ZC3600" CACHE STRING "Second model number of the family")
set(ZEMRA_DD_MODEL_3 "ZC4500" CACHE STRING "Third model number of the family")
set(ZEMRA_DD_MODEL_4 "ZC5500" CACHE STRING "Fourth model number of the family")
set(ZEMRA_DD_UNIT_FEED1 "PF-510" CACHE STRING "First paper-feed unit")
set(ZEMRA_DD_UNIT_FEED2 "PF-520" CACHE STRING "Second paper-feed unit")
set(ZEMRA_DD_UNIT_FEED3 "PF-530" CACHE STRING "Third paper-feed unit")
set(ZEMRA_DD_UNIT_OUT_A "FS-A10" CACHE STRING "Output unit A")
set(ZEMRA_DD_UNIT_OUT_B "FS-B10" CACHE STRING "Output unit B")
set(ZEMRA_DD_UNIT_OUT_C "FS-C10" CACHE STRING "Output unit C")
set(ZEMRA_DD_UNIT_OUT_D "FS-D10" CACHE STRING "Output unit D")
set(ZEMRA_DD_UNIT_PUNCH "PK-20" CACHE STRING "Punch kit")
set(ZEMRA_DD_UNIT_SADDLE "SD-30" CACHE STRING "Saddle unit")
