// The ids of the built-in templates' leaves. A leaf's id is the key of its
// value in every row's `values`, in the store, in backup files and in the
// source-workbook link of an imported grade book, so these ids never change:
// they keep the French, English or Arabic-in-Latin-letters forms the first
// stored files used. docs/glossary.md gives each one's meaning and the label
// the teacher sees. Pure: constants only.

// Grade book (and the student name of every class list)
export const NAME_LEAF_ID = 'nom_complet';
export const PARTICIPATION_LEAF_ID = 'participation';
export const NOTEBOOK_LEAF_ID = 'cahier_note';
export const ABSENCES_LEAF_ID = 'absences';
export const BEHAVIOUR_LEAF_ID = 'behavior';
export const EVAL_AVERAGE_LEAF_ID = 'eval_moyenne';
export const TEST_LEAF_ID = 'devoir';
export const EXAM_LEAF_ID = 'examen';
export const TERM_AVERAGE_LEAF_ID = 'moyenne_matiere';
export const APPRECIATION_LEAF_ID = 'appreciation';

// Evaluation notebook
export const GROUP_LEAF_ID = 'fawj';
export const STATION_LEAF_ID = 'mahatta';

// Inventory card
export const DESIGNATION_LEAF_ID = 'designation';
export const COUNT_LEAF_ID = 'count';
export const INVENTORY_NUMBER_LEAF_ID = 'inv_no';

// Journal
export const DATE_LEAF_ID = 'date';
export const START_TIME_LEAF_ID = 'heure_debut';
export const END_TIME_LEAF_ID = 'heure_fin';
export const LEVEL_LEAF_ID = 'niveau';
export const DOMAIN_LEAF_ID = 'maydan';
export const SEQUENCE_LEAF_ID = 'maquta3';
export const CONTENT_LEAF_ID = 'content';

// Inventory card and journal
export const NOTES_LEAF_ID = 'notes';
