// The areas of the main window, listed once: each brings its menu actions, dialogs and palette
// entries from its own folder (app/shell/areas.ts says how).
import { branchesArea } from '../app/branches/area'
import { changesArea } from '../app/changes/area'
import { historyArea } from '../app/history/area'
import { inboxArea } from '../app/inbox/area'
import { paletteArea } from '../app/palette/area'
import { repositoriesArea } from '../app/repositories/area'
import { settingsArea } from '../app/settings/area'
import type { Area } from '../app/shell/areas'
import { supportArea } from '../app/support/area'
import { tourArea } from '../app/tour/area'
import { worktreesArea } from '../app/worktrees/area'

export const areas: readonly Area[] = [
  repositoriesArea, changesArea, branchesArea, historyArea, worktreesArea, inboxArea, paletteArea, settingsArea,
  supportArea, tourArea,
]
