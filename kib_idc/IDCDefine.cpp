/*
 * Every constructor zeroes each byte of its packed record, so unused text and data space is zero
 * and text copied short of its buffer stays terminated. tIdcCardDataList sets only its two counts,
 * because its array entries zero themselves.
 */
#include "IDCDefine.h"

#include <cstring>

_idc_status::_idc_status() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
_idc_caps::_idc_caps() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
_idc_form::_idc_form() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
_idc_retain_card::_idc_retain_card() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
_idc_card_data::_idc_card_data() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
tIdcCardDataList::tIdcCardDataList() : hResult(0), iCount(0) {}
tTrackInfo::tTrackInfo() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
