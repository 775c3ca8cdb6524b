-- Removes the demonstration schema from InterBase, employees first.
DROP TABLE EMP

DROP TABLE DEPT
