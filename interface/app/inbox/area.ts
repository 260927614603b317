// The inbox's part of the shell: the menu's and the palette's way into it, offered while some
// repository's forge is GitHub.
import { repositoriesStore } from '../repositories/store'
import type { Area } from '../shell/areas'
import { toggleInbox } from '../shell/navigation'
import { shortcutOr } from '../shortcuts/store'

export const inboxArea: Area = {
  menu: { 'view-inbox': toggleInbox },
  palette: {
    views: () => repositoriesStore.inboxOffered.value
      ? [{ label: 'Inbox', hint: 'every organization', shortcut: shortcutOr('view-inbox', 'CmdOrCtrl+I'), command: 'view-inbox' }]
      : [],
    unavailable: () => (repositoriesStore.inboxOffered.value ? [] : ['view-inbox']),
  },
}
