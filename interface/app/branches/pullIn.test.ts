import { describe, expect, it } from 'vitest'
import { broughtMessage, pullInChoices } from './pullIn'

describe('pull into the current branch', () => {
  it('offers every ref but the current branch, marking the remote trunk', () => {
    expect(pullInChoices(['feature', 'main', 'origin/main', 'origin/feature'], 'feature', 'origin/main')).toEqual([
      { value: 'main' },
      { value: 'origin/main', detail: "the remote's trunk" },
      { value: 'origin/feature' },
    ])
    expect(pullInChoices(['main'], null, null)).toEqual([{ value: 'main' }])
  })

  it.each([
    ['conflicted', 'rebase', 'Rebase stopped for conflicts — resolve them in the list'],
    ['conflicted', 'squash', 'Squash stopped for conflicts — resolve them in the list'],
    ['completed', 'squash', 'Squashed — their work is staged, ready for you to commit'],
    ['completed', 'merge', 'Merged with no conflicts'],
    ['completed', 'rebase', 'Rebased onto it'],
  ] as const)('%s %s says "%s"', (outcome, method, text) => {
    expect(broughtMessage(outcome, method)).toBe(text)
  })
})
