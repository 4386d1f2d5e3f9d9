// How the writers print a JSON Resume date: "2021-03" as "Mar 2021", a bare year as itself, none as
// "Present".
'use strict';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function when(date) {
  if (!date) return 'Present';
  const [y, m] = date.split('-');
  return m ? `${MONTHS[Number(m) - 1]} ${y}` : y;
}

module.exports = { MONTHS, when };
