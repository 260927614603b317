// Loads the Branches tab's listing: shown at once from the last answer for the root, else
// first without the forge (quick) and then with it; answers for a root no longer shown, or
// overtaken by a newer load, are dropped.
import { ref, shallowRef, type Ref } from 'vue'
import type { BranchListing, Forge } from '../records'

export type ListingFetch = (root: string, forge: Forge | null) => Promise<BranchListing[]>

export interface ListingLoader {
  rows: Ref<BranchListing[]>
  loaded: Ref<boolean>
  load(root: string | null, forge: Forge | null): Promise<void>
}

export function createListingLoader(fetch: ListingFetch, onError: (error: unknown) => void): ListingLoader {
  const cache = new Map<string, BranchListing[]>()
  // replaced whole, never changed in place: thousands of rows need no deep watching
  const rows = shallowRef<BranchListing[]>([])
  const loaded = ref(false)
  let generation = 0

  async function load(root: string | null, forge: Forge | null): Promise<void> {
    const mine = ++generation
    if (!root) return
    const cached = cache.get(root)
    rows.value = cached ?? []
    loaded.value = cached !== undefined
    const passes: (Forge | null)[] = cached || forge === null ? [forge] : [null, forge]
    for (const pass of passes) {
      try {
        const answer = await fetch(root, pass)
        if (mine !== generation) return
        rows.value = answer
        loaded.value = true
        cache.set(root, answer)
      } catch (error) {
        if (mine !== generation) return
        onError(error)
        loaded.value = true
        return
      }
    }
  }

  return { rows, loaded, load }
}
