/*
 * Rebuilds the GUI's product rows from the local and remote product lists, then optionally narrows
 * them. MergeProducts clears the rows, adds one per local product, and merges each remote product
 * into its matching row or a new one; ApplyProductFilter then drops rows without a local version.
 */
#include "pkgmgr/gui_product_rows.h"

#include <memory>

namespace orv {

void MergeProducts(TGUIProductList& Rows, const TProductInfoList& Local, const TProductInfoList& Remote) {
  Rows.Clear();
  for (std::size_t i = 0; i < Local.size(); ++i) {
    const TProductInfo& product = Local[i];
    auto row = std::make_unique<TGUIProduct>();
    row->SetId(product.Id());
    row->SetName(product.Name());
    row->SetLocalVersion(product.Version());
    row->SetStatus(product.HasIDEInfo() ? TProductStatus::Installed : TProductStatus::Available);
    row->SetHasFetchInfo(!product.Local());
    Rows.Add(std::move(row));
  }
  for (std::size_t i = 0; i < Remote.size(); ++i) {
    const TProductInfo& product = Remote[i];
    // A remote product that matches an existing row updates it instead of adding a duplicate.
    TGUIProduct* row = Rows.Find(product.Id());
    if (!row) {
      auto added = std::make_unique<TGUIProduct>();
      added->SetId(product.Id());
      added->SetName(product.Name());
      row = &Rows.Add(std::move(added));
    }
    // The remote version is set only on rows flagged with fetch info.
    if (row->HasFetchInfo()) row->SetRemoteVersion(product.Version());
    row->SetVendorId(product.VendorId());
  }
}

void ApplyProductFilter(TGUIProductList& Rows, TProductFilter Filter) {
  if (Filter != TProductFilter::Installed) return;
  // Walks backwards so RemoveAt never shifts rows not yet visited; the i-- > 0 test also ends at
  // once on an empty list.
  for (std::size_t i = Rows.size(); i-- > 0;)
    if (Rows[i].LocalVersion().IsNull()) Rows.RemoveAt(i);
}

}  // namespace orv
