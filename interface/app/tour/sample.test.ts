import { describe, expect, it } from 'vitest'
import { sampleWorkspace } from './sample'

describe('sample workspace', () => {
  it('names no real folder and answers consistently for the full variant', () => {
    sampleWorkspace.variant.value = 'full'
    const roots = sampleWorkspace.roots()
    expect(roots).toHaveLength(6)
    expect(roots.every((r) => r.startsWith('~/'))).toBe(true)
    const pending = sampleWorkspace.answer('pending_work', { roots }) as { hasConflicts: boolean }[]
    expect(pending).toHaveLength(6)
    expect(pending.filter((p) => p.hasConflicts)).toHaveLength(1)
    const owners = sampleWorkspace.answer('repository_owners', { roots }) as { owner: string | null; forge: string }[]
    expect(new Set(owners.map((o) => o.owner))).toEqual(new Set(['lantern', 'harbor', null]))
    expect(owners.filter((o) => o.owner === null).every((o) => o.forge === 'unknown')).toBe(true)
    const inbox = sampleWorkspace.answer('organization_inbox', { organization: 'lantern' }) as { requests: { isDraft: boolean }[] }
    expect(inbox.requests).toHaveLength(3)
    expect(inbox.requests.filter((r) => r.isDraft)).toHaveLength(1)
    expect(sampleWorkspace.answer('worktree_folder_name', { branch: 'feature/a-b', repository: 'api', trunk: 'main' })).toBe('feature-a-b-api')
    expect(sampleWorkspace.answer('worktree_folder_name', { branch: 'main', repository: 'api', trunk: 'main' })).toBe('api')
  })

  it('blocks the second layer with the phrase the chains pane produces', () => {
    sampleWorkspace.variant.value = 'full'
    const [chain] = sampleWorkspace.answer('change_chains', {}) as { blockers: (string | null)[]; mergeableUpTo: boolean[] }[]
    expect(chain.blockers).toEqual([null, 'waiting for a review'])
    expect(chain.mergeableUpTo).toEqual([true, false])
  })

  it('shows nothing for the empty variant and no inbox for the small one', () => {
    sampleWorkspace.variant.value = 'empty'
    expect(sampleWorkspace.showsNothing()).toBe(true)
    expect(sampleWorkspace.roots()).toEqual([])
    sampleWorkspace.variant.value = 'small'
    expect(sampleWorkspace.roots()).toHaveLength(3)
    expect((sampleWorkspace.answer('organization_inbox', { organization: 'lantern' }) as { requests: unknown[] }).requests).toEqual([])
    sampleWorkspace.variant.value = 'off'
    expect(sampleWorkspace.showing()).toBe(false)
  })
})
