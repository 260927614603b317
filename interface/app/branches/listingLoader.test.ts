import { describe, expect, it, vi } from 'vitest'
import type { BranchListing, Forge } from '../records'
import { createListingLoader } from './listingLoader'

const listing = (name: string) => [{ name } as BranchListing]

describe('the listing loader', () => {
  it('shows a quick listing without the forge first, then the full one, and caches it', async () => {
    const fetch = vi.fn(async (root: string, forge: Forge | null) => listing(`${root}:${forge}`))
    const loader = createListingLoader(fetch, vi.fn())
    await loader.load('/r', 'gitHub')
    expect(fetch.mock.calls).toEqual([['/r', null], ['/r', 'gitHub']])
    expect(loader.rows.value[0].name).toBe('/r:gitHub')

    fetch.mockClear()
    const again = loader.load('/r', 'gitHub')
    expect(loader.loaded.value).toBe(true)
    expect(loader.rows.value[0].name).toBe('/r:gitHub')
    await again
    expect(fetch.mock.calls).toEqual([['/r', 'gitHub']])
  })

  it('drops answers for a root that is no longer shown', async () => {
    let release!: () => void
    const slow = new Promise<void>((resolve) => (release = resolve))
    const fetch = vi.fn(async (root: string) => {
      if (root === '/old') await slow
      return listing(root)
    })
    const loader = createListingLoader(fetch, vi.fn())
    const old = loader.load('/old', null)
    await loader.load('/new', null)
    release()
    await old
    expect(loader.rows.value[0].name).toBe('/new')
  })

  it('reports a failure, keeps the rows and counts as loaded', async () => {
    const onError = vi.fn()
    const loader = createListingLoader(async () => {
      throw new Error('no git')
    }, onError)
    await loader.load('/r', 'gitLab')
    expect(onError).toHaveBeenCalledOnce()
    expect(loader.loaded.value).toBe(true)
    expect(loader.rows.value).toEqual([])
    await loader.load(null, null)
    expect(onError).toHaveBeenCalledOnce()
  })
})
