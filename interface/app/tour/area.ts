// The tour's part of the shell: its layer over the window (Settings starts it).
import type { Area } from '../shell/areas'
import Tour from './Tour.vue'

export const tourArea: Area = { dialogs: Tour }
