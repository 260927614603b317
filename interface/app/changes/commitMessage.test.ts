import { describe, expect, it } from 'vitest'
import { amendFields, coAuthorLines, commitMessage, fieldsAfterFailure, splitCommitMessage } from './commitMessage'

describe('commit message', () => {
  it('joins summary and description with a blank line, and leaves a blank description out', () => {
    expect(commitMessage('  Fix ', ' One line. \n')).toBe('Fix\n\nOne line.')
    expect(commitMessage('Fix', '   ')).toBe('Fix')
  })

  it('sends exactly two co-authors for two lines, one blank line and spaces around them', () => {
    expect(coAuthorLines('  Ada <ada@example.com>  \n\n   \r\n Bob <bob@example.com>\n')).toEqual([
      'Ada <ada@example.com>', 'Bob <bob@example.com>',
    ])
  })

  it('gives a failed commit back to its fields, co-authors included', () => {
    const message = commitMessage('Fix', 'First paragraph.\n\nSecond paragraph.')
    expect(fieldsAfterFailure(message, ['Ada <ada@example.com>', 'Bob <bob@example.com>'])).toEqual({
      summary: 'Fix',
      description: 'First paragraph.\n\nSecond paragraph.',
      coAuthors: 'Ada <ada@example.com>\nBob <bob@example.com>',
    })
    expect(splitCommitMessage('Only a summary\n')).toEqual({ summary: 'Only a summary', description: '' })
    expect(splitCommitMessage('Head\n\n\n\nBody\n  \nMore')).toEqual({ summary: 'Head', description: 'Body\n\nMore' })
  })

  it('takes the co-authors of a message being amended back into their field', () => {
    expect(amendFields('Fix\n\nWhy.\n\nCo-Authored-By: Ada <ada@example.com>\nco-authored-by: Bob <bob@example.com>')).toEqual({
      summary: 'Fix', description: 'Why.', coAuthors: 'Ada <ada@example.com>\nBob <bob@example.com>',
    })
    // a paragraph that is not only trailers stays where it is
    expect(amendFields('Fix\n\nSee Co-Authored-By: nobody\nmore')).toEqual({
      summary: 'Fix', description: 'See Co-Authored-By: nobody\nmore', coAuthors: '',
    })
    expect(amendFields('Fix')).toEqual({ summary: 'Fix', description: '', coAuthors: '' })
  })
})
