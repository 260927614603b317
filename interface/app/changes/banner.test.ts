import { describe, expect, it } from 'vitest'
import { abortQuestion, bannerText } from './banner'

describe('stopped-operation banner', () => {
  it.each([
    ['merge', [], 'Merge stopped', 'Everything is resolved and staged.', 'Commit Merge'],
    ['rebase', ['a.txt'], 'Rebase stopped', 'a.txt still has conflicts.', 'Continue'],
    ['cherryPick', ['a', 'b'], 'Cherry-pick stopped', '2 files still have conflicts.', 'Continue'],
    ['revert', [], 'Revert stopped', 'Everything is resolved and staged.', 'Continue'],
  ] as const)('%s with %o', (operation, conflicted, title, detail, continueLabel) => {
    expect(bannerText(operation, conflicted)).toEqual({ title, detail, continueLabel })
  })

  it('says that continuing drops a commit that came out empty', () => {
    expect(bannerText('rebase', [], true).detail)
      .toBe('This commit has nothing left to change here: continuing drops it from the branch.')
    expect(bannerText('rebase', ['a.txt'], true).detail).toBe('a.txt still has conflicts.')
  })

  it('asks before an abort with the operation named', () => {
    expect(abortQuestion('cherryPick').title).toBe('Abort the cherry-pick?')
  })
})
