#pragma once

#include "pkgmgr/product_info.h"

#include <cstdint>

namespace orv {

enum class TProductFilter : std::uint8_t { All, Installed };

// Rebuilds the rows from the local and remote product lists: local
// products first, in list order, then remote ones that are not local.
void MergeProducts(TGUIProductList& Rows, const TProductInfoList& Local, const TProductInfoList& Remote);
// With the Installed filter drops every row without a local version.
void ApplyProductFilter(TGUIProductList& Rows, TProductFilter Filter);

}  // namespace orv
